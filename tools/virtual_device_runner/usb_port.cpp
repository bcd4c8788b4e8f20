// Plugging and unplugging happen on the main thread only; the nodes' threads
// reach the device through the nodes, whose lock keeps an unplug from
// landing in the middle of a request. umockdev's attach and detach talk to
// its worker thread, so they run without that lock held.
#include "tools/virtual_device_runner/usb_port.h"

namespace tavik::vdev {

int DeviceNumbers::next() {
    const int number = next_++;
    if (next_ > 127) {
        next_ = 2;
    }
    return number;
}

UsbPort::UsbPort(UMockdevTestbed* testbed, int portNumber, DeviceNumbers& numbers, Opener open,
                 UsbfsNode::RequestHook onRequest, NodeRules rules)
    : testbed_(testbed),
      portNumber_(portNumber),
      numbers_(numbers),
      open_(std::move(open)),
      onRequest_(std::move(onRequest)),
      rules_(rules) {}

UsbPort::~UsbPort() {
    unplug();
    for (const auto& node : attachedNodes_) {
        umockdev_testbed_detach_ioctl(testbed_, node.c_str(), nullptr);
    }
    formerNodes_.clear();
}

std::string UsbPort::plug() {
    if (plugged()) {
        return {};
    }
    auto opened = open_();
    if (!opened.device) {
        return std::string("the device does not answer: ") + dfuse::describe(opened.error);
    }
    auto read = readDeviceDescriptors(*opened.device);
    if (!read.error.empty()) {
        return "enumerating the device failed: " + read.error;
    }
    BusAddress address;
    address.port = portNumber_;
    address.deviceNumber = numbers_.next();
    auto sysfs = std::make_unique<SysfsDevice>(testbed_, address);
    // The node's poll gate keeps the FIFO open from here on, so taking the
    // permissions off only afterwards leaves the gate working.
    auto node =
        std::make_unique<UsbfsNode>(lock_, *opened.device, read.descriptors, sysfs->nodeFile(),
                                    onRequest_, rules_.heldByAnotherProgram);
    if (rules_.refuseOpening) {
        sysfs->refuseOpening();
    }
    GError* error = nullptr;
    std::string nodePath = address.nodePath();
    if (!umockdev_testbed_attach_ioctl(testbed_, nodePath.c_str(), node->handler(), &error)) {
        std::string message = std::string("serving ") + nodePath + " failed: " + error->message;
        g_error_free(error);
        return message;
    }
    attachedNodes_.push_back(nodePath);
    handle_ = std::move(opened.device);
    node_ = std::move(node);
    sysfs_ = std::move(sysfs);
    sysfs_->publish(read.descriptors);
    return {};
}

void UsbPort::unplug() {
    if (!plugged()) {
        return;
    }
    node_->disconnect();
    sysfs_.reset();
    formerNodes_.push_back(std::move(node_));
    formerHandles_.push_back(std::move(handle_));
}

}  // namespace tavik::vdev
