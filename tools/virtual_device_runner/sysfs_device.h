// The device's entries in the testbed's /sys and /dev, written as the Linux
// kernel writes them for a USB device on a full-speed port, so that libusb and
// udev read it like a plugged-in device: the usb_device directory with its
// text attributes and binary "descriptors", one usb_interface directory per
// interface, and the usbfs node under /dev/bus/usb.
#pragma once

#include <umockdev.h>

#include <string>
#include <vector>

#include "tools/virtual_device_runner/device_descriptors.h"

namespace tavik::vdev {

struct BusAddress {
    int busNumber = 1;
    int deviceNumber = 2;
    int port = 1;

    std::string nodePath() const;    // "/dev/bus/usb/001/002"
    std::string deviceName() const;  // "1-1"
    std::string parentName() const;  // "usb1"
};

// Makes the node on construction, so that it can be served before anybody
// can find it; publish() then adds the sysfs entries and sends the "add"
// uevents. Destruction sends the "remove" uevents and removes it all.
class SysfsDevice {
public:
    SysfsDevice(UMockdevTestbed* testbed, BusAddress address);
    ~SysfsDevice();
    SysfsDevice(const SysfsDevice&) = delete;
    SysfsDevice& operator=(const SysfsDevice&) = delete;

    void publish(const DeviceDescriptors& descriptors);
    // Takes every permission off the node, as a node without an access rule
    // has for the user: only a program that may override file modes opens it.
    void refuseOpening();
    const BusAddress& address() const { return address_; }
    // The node inside the testbed, a FIFO so that poll() on it can block.
    std::string nodeFile() const;

private:
    UMockdevTestbed* testbed_;
    BusAddress address_;
    std::string deviceSysPath_;  // empty until published
    std::vector<std::string> interfaceSysPaths_;
};

}  // namespace tavik::vdev
