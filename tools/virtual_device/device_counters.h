// What a flasher asked of the virtual device, so that a benchmark can compare
// it with the least the job needed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

namespace virtual_dfu {

enum class RequestKind : std::uint8_t {
    DfuDetach,
    DfuDnload,
    DfuUpload,
    DfuGetStatus,
    DfuClrStatus,
    DfuGetState,
    DfuAbort,
    GetDescriptor,
    SetInterface,
    GetInterface,
    SetConfiguration,
    GetConfiguration,
    GetStatus,  // the standard request, not DFU_GETSTATUS
    Other,      // anything else; it stalls
};
constexpr std::size_t kRequestKindCount = static_cast<std::size_t>(RequestKind::Other) + 1;

const char* nameOf(RequestKind kind);

struct Counters {
    std::array<std::uint64_t, kRequestKindCount> requests{};
    std::uint64_t bytesWritten = 0;                       // programmed into memory
    std::uint64_t blocksWritten = 0;                      // download blocks programmed
    std::uint64_t bytesRead = 0;                          // uploaded from memory
    std::uint64_t blocksRead = 0;                         // upload blocks answered from memory
    std::map<std::uint32_t, std::uint64_t> sectorErases;  // sector start address -> erase commands
    std::uint64_t massErases = 0;
    std::chrono::microseconds modelledBusyTime{0};  // at speed factor 1

    std::uint64_t count(RequestKind kind) const { return requests[static_cast<std::size_t>(kind)]; }
    std::uint64_t totalRequests() const;
};

}  // namespace virtual_dfu
