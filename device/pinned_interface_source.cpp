// The listing of one path among all.
#include "device/pinned_interface_source.h"

#include <algorithm>
#include <cctype>

namespace device {
namespace {

bool samePath(const std::string& a, const std::string& b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

class PinnedInterfaceSource final : public DfuInterfaceSource {
public:
    PinnedInterfaceSource(std::unique_ptr<DfuInterfaceSource> source, std::string path)
        : source_(std::move(source)), path_(std::move(path)) {}

    std::vector<DfuInterfaceListing> presentDfuInterfaces() override {
        std::vector<DfuInterfaceListing> listings = source_->presentDfuInterfaces();
        std::erase_if(listings, [&](const DfuInterfaceListing& listing) {
            return !samePath(listing.path, path_);
        });
        return listings;
    }

private:
    std::unique_ptr<DfuInterfaceSource> source_;
    const std::string path_;
};

}  // namespace

std::unique_ptr<DfuInterfaceSource> pinnedTo(std::unique_ptr<DfuInterfaceSource> source,
                                             std::string path) {
    return std::make_unique<PinnedInterfaceSource>(std::move(source), std::move(path));
}

}  // namespace device
