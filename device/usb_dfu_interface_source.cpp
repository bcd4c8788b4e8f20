// Lists DFU interfaces through the DfuSe library's current USB bus, which
// enumerates without opening any device.
#include "device/usb_dfu_interface_source.h"

#include "device/usb_device_names.h"
#include "dfuse/usb_bus_choice.h"

namespace device {
namespace {

class UsbDfuInterfaceSource final : public DfuInterfaceSource {
public:
    std::vector<DfuInterfaceListing> presentDfuInterfaces() override {
        // The shared pointer keeps the bus alive for the whole listing. Having no bus gives the
        // same empty list as having no device.
        const std::shared_ptr<dfuse::UsbBus> bus = dfuse::currentUsbBus();
        if (!bus) {
            return {};
        }
        std::vector<DfuInterfaceListing> listings;
        for (const dfuse::UsbInterfaceInfo& info : bus->listDfuInterfaces()) {
            // A device without a known name is still listed, with none as its name.
            listings.push_back({info.path, names_.nameOf(info.vendorId, info.productId),
                                info.vendorId, info.productId, info.interfaceProtocol});
        }
        return listings;
    }

private:
    // Kept as a member so that the database is opened once, not for each listing.
    UsbDeviceNames names_;
};

}  // namespace

std::unique_ptr<DfuInterfaceSource> makeUsbDfuInterfaceSource() {
    return std::make_unique<UsbDfuInterfaceSource>();
}

}  // namespace device
