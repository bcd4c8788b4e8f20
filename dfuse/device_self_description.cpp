// The serial number from the device descriptor's string index, and the
// alternate settings as the mapping reads them.
#include "dfuse/device_self_description.h"

#include "dfuse/open_dfu_interface.h"
#include "dfuse/usb_bus_choice.h"
#include "dfuse/usb_descriptor_requests.h"

namespace dfuse {
namespace {

constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kSerialNumberIndexOffset = 16;

DeviceSelfDescription failure(std::string error, UsbError usbError) {
    DeviceSelfDescription description;
    description.error = std::move(error);
    description.usbError = usbError;
    return description;
}

}  // namespace

DeviceSelfDescription readDeviceSelfDescription(std::string_view path) {
    const std::shared_ptr<UsbBus> bus = currentUsbBus();
    if (!bus) {
        return failure("USB is not available", UsbError::Other);
    }
    const OpenedInterface opened = openDfuInterface(*bus, path);
    if (!opened.device) {
        return failure(opened.error, opened.usbError);
    }
    UsbDevice& device = *opened.device;
    const DescriptorRead descriptor =
        getDescriptor(device, kDeviceDescriptorType, 0, 0, kDeviceDescriptorSize);
    if (!descriptor.error.empty()) {
        return failure("the device descriptor could not be read: " + descriptor.error,
                       descriptor.usbError);
    }
    if (descriptor.bytes.size() != kDeviceDescriptorSize ||
        descriptor.bytes[1] != kDeviceDescriptorType) {
        return failure("the device descriptor is malformed", UsbError::None);
    }
    DeviceSelfDescription description;
    if (const std::uint8_t index = descriptor.bytes[kSerialNumberIndexOffset]; index != 0) {
        const LanguageRead language = readFirstLanguage(device);
        if (!language.error.empty()) {
            return failure(language.error, language.usbError);
        }
        StringRead serial = readStringDescriptor(device, index, language.language);
        if (!serial.error.empty()) {
            return failure("the serial number: " + serial.error, serial.usbError);
        }
        description.serialNumber = std::move(serial.text);
    }
    DescriptionResult interface = readDfuInterfaceDescription(device, opened.interfaceNumber);
    if (!interface.ok()) {
        return failure(interface.error, interface.usbError);
    }
    description.alternates = std::move(interface.description.alternates);
    return description;
}

}  // namespace dfuse
