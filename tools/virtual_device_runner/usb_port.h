// One USB port of the testbed's bus with a virtual device behind it.
// Plugging in enumerates the device (reads its descriptors), makes its node,
// starts serving it and only then publishes its sysfs entries, so that no
// client finds the device before it answers; unplugging takes them away
// again. Each plug-in gets a new device number, as on a real bus, and files
// still open on an old node keep seeing a vanished device.
#pragma once

#include <umockdev.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dfuse/usb_transport.h"
#include "tools/virtual_device_runner/sysfs_device.h"
#include "tools/virtual_device_runner/usbfs_node.h"

namespace tavik::vdev {

// Device numbers as a bus hands them out to the devices plugged into any of
// its ports: the next one at every plug-in, 2 to 127 in turn (1 is the hub).
class DeviceNumbers {
public:
    int next();

private:
    int next_ = 2;
};

// What the port's device node lets the command's programs do.
struct NodeRules {
    bool refuseOpening = false;         // no access rule: opening the node fails
    bool heldByAnotherProgram = false;  // claiming an interface fails as taken
};

class UsbPort {
public:
    // Opens a fresh handle on the device at every plug-in; a handle dies with
    // the attachment it was opened on.
    using Opener = std::function<dfuse::OpenResult()>;

    UsbPort(UMockdevTestbed* testbed, int portNumber, DeviceNumbers& numbers, Opener open,
            UsbfsNode::RequestHook onRequest, NodeRules rules = {});
    ~UsbPort();
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;

    // Both run on the main thread. plug() returns an error text, empty on success.
    std::string plug();
    void unplug();
    bool plugged() const { return sysfs_ != nullptr; }

private:
    UMockdevTestbed* testbed_;
    const int portNumber_;
    DeviceNumbers& numbers_;
    Opener open_;
    UsbfsNode::RequestHook onRequest_;
    const NodeRules rules_;
    std::recursive_mutex lock_;  // taken by the nodes, shared by all of them
    std::unique_ptr<dfuse::UsbDevice> handle_;
    std::unique_ptr<SysfsDevice> sysfs_;
    std::unique_ptr<UsbfsNode> node_;
    // Files opened before an unplug still talk to these; they answer ENODEV.
    std::vector<std::unique_ptr<dfuse::UsbDevice>> formerHandles_;
    std::vector<std::unique_ptr<UsbfsNode>> formerNodes_;
    std::vector<std::string> attachedNodes_;
};

}  // namespace tavik::vdev
