// Opening the folder for listing, as the scan does, and keeping its error.
#include "update/folder_listing.h"

#include <system_error>

namespace update {

std::string folderListingError(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::directory_iterator listing(folder, error);
    return error ? error.message() : std::string();
}

}  // namespace update
