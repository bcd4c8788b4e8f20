// An in-process USB bus of virtual DFU devices behind the same seam as the
// libusb backend, so protocol code cannot tell them from real hardware.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dfuse/usb_transport.h"
#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu {

class VirtualUsbBus final : public dfuse::UsbBus {
public:
    // Puts the device on the next free port and returns the path it is listed
    // under while present, for example "VIRTUAL#PORT1#VID_0483&PID_DF11#3077386B3235#MI_00".
    std::string attach(std::shared_ptr<VirtualDfuDevice> device);

    // Present devices only, in port order.
    std::vector<dfuse::UsbInterfaceInfo> listDfuInterfaces() override;
    // Fails with NoDevice for an unknown path or an absent device. The handle's
    // transfers fail with NoDevice once the device has been unplugged, even
    // after it comes back; a timed-out transfer waits on the device's clock.
    dfuse::OpenResult open(std::string_view path) override;

    // From now on opening the device fails with error, as the system refuses
    // a device this user may not open (Access) or one that another program
    // has opened for itself (Busy); None lets it be opened again. False for
    // an unknown path.
    bool refuseOpen(std::string_view path, dfuse::UsbError error);

    // Shortcuts for the device's plug() and unplug(); false for an unknown path.
    bool plug(std::string_view path);
    bool unplug(std::string_view path);
    std::shared_ptr<VirtualDfuDevice> device(std::string_view path) const;

    struct Port;

private:
    std::shared_ptr<Port> find(std::string_view path) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Port>> ports_;
};

}  // namespace virtual_dfu
