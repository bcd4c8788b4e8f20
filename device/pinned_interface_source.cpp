// The listing of one path among all.
#include "device/pinned_interface_source.h"

#include "dfuse/usb_interface_path.h"

namespace device {
namespace {

class PinnedInterfaceSource final : public DfuInterfaceSource {
public:
    PinnedInterfaceSource(std::unique_ptr<DfuInterfaceSource> source, std::string path)
        : source_(std::move(source)), path_(std::move(path)) {}

    std::vector<DfuInterfaceListing> presentDfuInterfaces() override {
        std::vector<DfuInterfaceListing> listings = source_->presentDfuInterfaces();
        std::erase_if(listings, [&](const DfuInterfaceListing& listing) {
            return !dfuse::sameInterfacePath(listing.path, path_);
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
