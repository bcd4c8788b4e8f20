// The device this program updates, as it shows itself on USB in DFU mode:
// STMicroelectronics' DFU boot loader, 0483:DF11, DFU interface protocol 2
// (DFU mode), and the description the system's USB names give it.
#pragma once

#include <cstdint>

namespace update {

namespace dfuModeDevice {

inline constexpr std::uint16_t vendorId = 0x0483;
inline constexpr std::uint16_t productId = 0xDF11;
inline constexpr std::uint8_t dfuModeProtocol = 2;
inline constexpr const char* description = "STM Device in DFU Mode";
// As boxes and the log quote it.
inline constexpr const char* usbId = "0483:DF11";

}  // namespace dfuModeDevice

}  // namespace update
