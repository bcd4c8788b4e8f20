// Device names from udev's hardware database, which holds the USB ID list
// under keys like "usb:v0483pDF11*", with the built-in entry as fallback.
#include "device/usb_device_names.h"

#include <libudev.h>

#include <cstdio>
#include <cstring>

#include "update/dfu_mode_device.h"

namespace device {

// Looks a name up in udev's database and falls back to the one built-in entry. The constructor
// keeps a Database only when both of its handles were obtained, so nameOf needs to test just the
// pointer. A half-built one is destroyed as the constructor returns, and its null checks release
// whatever had been obtained.
struct UsbDeviceNames::Database {
    udev* context = nullptr;
    udev_hwdb* hwdb = nullptr;

    ~Database() {
        if (hwdb != nullptr) {
            udev_hwdb_unref(hwdb);
        }
        if (context != nullptr) {
            udev_unref(context);
        }
    }
};

UsbDeviceNames::UsbDeviceNames() {
    auto database = std::make_unique<Database>();
    database->context = udev_new();
    if (database->context == nullptr) {
        return;
    }
    database->hwdb = udev_hwdb_new(database->context);
    if (database->hwdb != nullptr) {
        database_ = std::move(database);
    }
}

// Defined here because deleting the Database needs its full type, which the header only declares.
UsbDeviceNames::~UsbDeviceNames() = default;

std::optional<std::string> UsbDeviceNames::nameOf(std::uint16_t vendorId, std::uint16_t productId) {
    if (database_) {
        char modalias[32];
        // Ids 0x0483 and 0xDF11 give "usb:v0483pDF11", upper-case and zero-padded as the keys are;
        // its 14 characters fit the buffer.
        std::snprintf(modalias, sizeof modalias, "usb:v%04Xp%04X", vendorId, productId);
        udev_list_entry* entry = udev_hwdb_get_properties_list_entry(database_->hwdb, modalias, 0);
        for (; entry != nullptr; entry = udev_list_entry_get_next(entry)) {
            const char* value = udev_list_entry_get_value(entry);
            if (std::strcmp(udev_list_entry_get_name(entry), "ID_MODEL_FROM_DATABASE") == 0 &&
                value != nullptr) {
                // Copied into the returned string, as the text belongs to the database.
                return value;
            }
        }
    }
    return builtInNameOf(vendorId, productId);
}

std::optional<std::string> builtInNameOf(std::uint16_t vendorId, std::uint16_t productId) {
    if (vendorId == update::dfuModeDevice::vendorId &&
        productId == update::dfuModeDevice::productId) {
        return update::dfuModeDevice::description;
    }
    return std::nullopt;
}

}  // namespace device
