// Sysfs attribute formats follow the kernel's drivers/usb/core/sysfs.c:
// hexadecimal IDs without prefix, a trailing newline on every
// text attribute, and a few deliberately padded fields ("%2d", "%2x.%02x").
#include "tools/virtual_device_runner/sysfs_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace tavik::vdev {
namespace {

// Builds the sysfs and /dev entries of one USB device inside a umockdev testbed. The constructor
// makes the FIFO node; publish() turns the descriptors into attribute and property lists, adds the
// device and then its interfaces, and sends the "add" uevents. The sysfs paths umockdev returns
// are kept, because the destructor needs them to announce the removal and take the entries away.
constexpr int kUsbDeviceMajor = 189;

// The result is cut at 255 characters, so this serves short numeric fields; device-supplied
// strings are appended with + instead. Values go through C varargs, which is why a std::string has
// to be passed as c_str().
std::string format(const char* pattern, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Produces name, value, name, value and a closing null, the form add_devicev takes. The pointers
// borrow from pairs, which must stay alive and unchanged while the result is in use.
std::vector<gchar*> flatten(const Pairs& pairs) {
    std::vector<gchar*> flat;
    for (const auto& [name, value] : pairs) {
        flat.push_back(const_cast<gchar*>(name.c_str()));
        flat.push_back(const_cast<gchar*>(value.c_str()));
    }
    flat.push_back(nullptr);
    return flat;
}

// IDs are upper case and padded here, unlike in PRODUCT: vendor 0x0483 gives "v0483" here and
// "483" there.
std::string modalias(const DeviceDescriptors& d, const InterfaceSummary& i) {
    return format("usb:v%04Xp%04Xd%04Xdc%02Xdsc%02Xdp%02Xic%02Xisc%02Xip%02Xin%02X", d.vendorId(),
                  d.productId(), d.bcdDevice(), d.device[4], d.device[5], d.device[6],
                  i.interfaceClass, i.interfaceSubClass, i.interfaceProtocol, i.number);
}

}  // namespace

std::string BusAddress::nodePath() const {
    return format("/dev/bus/usb/%03d/%03d", busNumber, deviceNumber);
}
std::string BusAddress::deviceName() const {
    return format("%d-%d", busNumber, port);
}
std::string BusAddress::parentName() const {
    return format("usb%d", busNumber);
}

SysfsDevice::SysfsDevice(UMockdevTestbed* testbed, BusAddress address)
    : testbed_(testbed), address_(address) {
    // umockdev leaves the node to us; a FIFO rather than a plain file, so that
    // a client's poll() blocks until a completed request is waiting for it.
    std::string node = nodeFile();
    // mkfifo creates neither missing directories nor replaces an existing file, so the directory
    // is made first and a leftover node is unlinked.
    gchar* directory = g_path_get_dirname(node.c_str());
    g_mkdir_with_parents(directory, 0755);
    g_free(directory);
    unlink(node.c_str());
    mkfifo(node.c_str(), 0666);
}

void SysfsDevice::publish(const DeviceDescriptors& d) {
    const BusAddress& address = address_;
    const auto& config = d.configuration;
    // Each bus owns 128 minors, counted from device 1: bus 1 device 2 gives 0 * 128 + 2 - 1 = 1,
    // so "dev" reads "189:1", and bus 2 would start at 128.
    int minor = (address.busNumber - 1) * 128 + address.deviceNumber - 1;
    std::string product = format("%x/%x/%x", d.vendorId(), d.productId(), d.bcdDevice());
    std::string type = format("%d/%d/%d", d.device[4], d.device[5], d.device[6]);
    // Drops the leading "/dev/", since DEVNAME is relative to it: "bus/usb/001/002".
    std::string devName = address.nodePath().substr(5);

    // The indexes are byte offsets in the USB device and configuration descriptors, so config must
    // hold at least its 9-byte header. Power is stored in units of 2 mA: a byte of 50 reads
    // "100mA". A bcdUsb of 0x0110 splits into 1 and 0x10 and reads " 1.10".
    Pairs attributes = {
        {"idVendor", format("%04x\n", d.vendorId())},
        {"idProduct", format("%04x\n", d.productId())},
        {"bcdDevice", format("%04x\n", d.bcdDevice())},
        {"bDeviceClass", format("%02x\n", d.device[4])},
        {"bDeviceSubClass", format("%02x\n", d.device[5])},
        {"bDeviceProtocol", format("%02x\n", d.device[6])},
        {"bMaxPacketSize0", format("%d\n", d.device[7])},
        {"bNumConfigurations", format("%d\n", d.device[17])},
        {"bConfigurationValue", format("%u\n", config[5])},
        {"bNumInterfaces", format("%2d\n", config[4])},
        {"bmAttributes", format("%2x\n", config[7])},
        {"bMaxPower", format("%dmA\n", config[8] * 2)},
        {"configuration", d.configurationName + "\n"},
        {"version", format("%2x.%02x\n", d.bcdUsb() >> 8, d.bcdUsb() & 0xFF)},
        {"speed", "12\n"},
        {"busnum", format("%d\n", address.busNumber)},
        {"devnum", format("%d\n", address.deviceNumber)},
        {"devpath", format("%d\n", address.port)},
        {"dev", format("%d:%d\n", kUsbDeviceMajor, minor)},
        {"maxchild", "0\n"},
        {"removable", "unknown\n"},
        {"authorized", "1\n"},
        {"avoid_reset_quirk", "0\n"},
        {"quirks", "0x0\n"},
        {"ltm_capable", "no\n"},
        {"rx_lanes", "1\n"},
        {"tx_lanes", "1\n"},
    };
    // A string the device does not have gets no attribute at all, rather than an empty one; the
    // same goes for the two below.
    if (!d.manufacturer.empty()) {
        attributes.emplace_back("manufacturer", d.manufacturer + "\n");
    }
    if (!d.product.empty()) {
        attributes.emplace_back("product", d.product + "\n");
    }
    if (!d.serialNumber.empty()) {
        attributes.emplace_back("serial", d.serialNumber + "\n");
    }
    // Uevent properties carry no trailing newline, and the bus and device numbers are padded to
    // three digits here although "busnum" and "devnum" are not.
    Pairs properties = {
        {"MAJOR", format("%d", kUsbDeviceMajor)},
        {"MINOR", format("%d", minor)},
        {"DEVNAME", devName},
        {"DEVTYPE", "usb_device"},
        {"DRIVER", "usb"},
        {"PRODUCT", product},
        {"TYPE", type},
        {"BUSNUM", format("%03d", address.busNumber)},
        {"DEVNUM", format("%03d", address.deviceNumber)},
    };

    // Children are added with their full name and no parent: umockdev checks a
    // parent against the real /sys, where our bus does not exist.
    std::string name = address.parentName() + "/" + address.deviceName();

    // Once umockdev has sent one uevent it sends "add" from within
    // add_devicev itself, so a client may enumerate the device before the
    // call returns: the binary descriptors, which libusb reads first, are
    // written into the directory beforehand.
    std::vector<std::uint8_t> descriptors = d.device;
    // The kernel's "descriptors" file is the device descriptor followed directly by the
    // configuration, so the two are joined without a separator.
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    gchar* sysDirectory = umockdev_testbed_get_sys_dir(testbed_);
    std::string directory = std::string(sysDirectory) + "/devices/" + name;
    g_free(sysDirectory);
    g_mkdir_with_parents(directory.c_str(), 0755);
    // The length is passed explicitly because binary descriptors contain zero bytes, which would
    // otherwise end the text early.
    g_file_set_contents((directory + "/descriptors").c_str(),
                        reinterpret_cast<const gchar*>(descriptors.data()),
                        static_cast<gssize>(descriptors.size()), nullptr);

    // Both lists point into attributes and properties, which therefore must not be changed before
    // add_devicev has returned.
    auto flatAttributes = flatten(attributes);
    auto flatProperties = flatten(properties);
    gchar* path = umockdev_testbed_add_devicev(testbed_, "usb", name.c_str(), nullptr,
                                               flatAttributes.data(), flatProperties.data());
    // From here on the device counts as published, and the destructor will announce and remove it.
    deviceSysPath_ = path;
    g_free(path);

    for (const auto& interface : d.interfaces) {
        // Bus 1, port 1, configuration 1 and interface 0 give "1-1:1.0".
        std::string interfaceName =
            format("%s:%d.%d", address.deviceName().c_str(), config[5], interface.number);
        Pairs interfaceAttributes = {
            {"bInterfaceNumber", format("%02x\n", interface.number)},
            {"bAlternateSetting", format("%2d\n", interface.alternateSetting)},
            {"bNumEndpoints", format("%02x\n", interface.endpointCount)},
            {"bInterfaceClass", format("%02x\n", interface.interfaceClass)},
            {"bInterfaceSubClass", format("%02x\n", interface.interfaceSubClass)},
            {"bInterfaceProtocol", format("%02x\n", interface.interfaceProtocol)},
            {"supports_autosuspend", "1\n"},
            {"authorized", "1\n"},
            {"modalias", modalias(d, interface) + "\n"},
        };
        if (!interface.name.empty()) {
            interfaceAttributes.emplace_back("interface", interface.name + "\n");
        }
        Pairs interfaceProperties = {
            {"DEVTYPE", "usb_interface"},
            {"PRODUCT", product},
            {"TYPE", type},
            {"INTERFACE", format("%d/%d/%d", interface.interfaceClass, interface.interfaceSubClass,
                                 interface.interfaceProtocol)},
            {"MODALIAS", modalias(d, interface)},
        };
        // The interface directory sits inside the device's, as in "usb1/1-1/1-1:1.0"; the path
        // alone expresses the parent.
        std::string childName = name + "/" + interfaceName;
        auto childAttributes = flatten(interfaceAttributes);
        auto childProperties = flatten(interfaceProperties);
        gchar* childPath =
            umockdev_testbed_add_devicev(testbed_, "usb", childName.c_str(), nullptr,
                                         childAttributes.data(), childProperties.data());
        interfaceSysPaths_.push_back(childPath);
        g_free(childPath);
    }

    // Sent once all directories exist, so a client reacting to these events finds the interfaces
    // too. The device comes before its interfaces, the reverse of the order at removal.
    umockdev_testbed_uevent(testbed_, deviceSysPath_.c_str(), "add");
    for (const auto& child : interfaceSysPaths_) {
        umockdev_testbed_uevent(testbed_, child.c_str(), "add");
    }
}

// Without a published device only the node has to go. Otherwise the "remove" events are sent while
// the sysfs entries still exist, then the node disappears, and the directories are removed
// children first because they lie inside the device's directory.
SysfsDevice::~SysfsDevice() {
    if (deviceSysPath_.empty()) {
        unlink(nodeFile().c_str());
        return;
    }
    // The kernel announces the interfaces' removal before the device's.
    for (const auto& child : interfaceSysPaths_) {
        umockdev_testbed_uevent(testbed_, child.c_str(), "remove");
    }
    umockdev_testbed_uevent(testbed_, deviceSysPath_.c_str(), "remove");
    unlink(nodeFile().c_str());
    for (const auto& child : interfaceSysPaths_) {
        umockdev_testbed_remove_device(testbed_, child.c_str());
    }
    umockdev_testbed_remove_device(testbed_, deviceSysPath_.c_str());
}

void SysfsDevice::refuseOpening() {
    // File modes are checked when a file is opened, so descriptors already open on the node keep
    // working.
    chmod(nodeFile().c_str(), 0);
}

std::string SysfsDevice::nodeFile() const {
    // umockdev hands over a string that the caller must free, so it is copied into the result
    // first. The path is the real one on disk, testbed root included, not the /dev path a client
    // uses.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string file = std::string(root) + address_.nodePath();
    g_free(root);
    return file;
}

}  // namespace tavik::vdev
