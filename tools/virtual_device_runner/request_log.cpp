// Lines are flushed as written, so the log is complete even when a client
// is killed part way.
#include "tools/virtual_device_runner/request_log.h"

#include <algorithm>
#include <vector>

namespace tavik::vdev {
namespace {

// Writes one text line per USB request to a file shared by the devices that log to it.
// LoggedUsbDevice passes each call on to the wrapped device, formats the outcome and hands the
// line to RequestLog, which adds the time and flushes. Results go back to the caller unchanged, so
// the wrapper can stand wherever a device handle is expected.
std::string hexBytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
    std::string text;
    // Room for a space, two hex digits and the terminating null, as in " ff".
    char buffer[4];
    for (std::size_t i = 0; i < std::min(bytes.size(), limit); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%02x", i ? " " : "", bytes[i]);
        text += buffer;
    }
    if (bytes.size() > limit) {
        text += " ...";
    }
    return text;
}

}  // namespace

RequestLog::RequestLog(const std::filesystem::path& file) {
    file_ = std::fopen(file.c_str(), "w");
}

RequestLog::~RequestLog() {
    if (file_) {
        std::fclose(file_);
    }
}

void RequestLog::write(const std::string& line) {
    std::lock_guard guard(mutex_);
    if (!file_) {
        return;
    }
    // Taken with the mutex held, so the times in the file do not run backwards when several
    // threads log.
    auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    std::fprintf(file_, "%10.3f ms  %s\n", elapsed.count(), line.c_str());
    std::fflush(file_);
}

dfuse::TransferResult LoggedUsbDevice::controlTransfer(const dfuse::ControlSetup& setup,
                                                       std::span<std::uint8_t> data,
                                                       std::chrono::milliseconds timeout) {
    bool in = setup.requestType & dfuse::kRequestDirectionIn;
    std::string sent = in ? std::string() : hexBytes(data, 16);
    // What an OUT request carried; the transfer may reuse the buffer.
    std::vector<std::uint8_t> command;
    // Longer OUT data and IN requests leave command empty, and words_ then has to describe the
    // request from the setup packet alone.
    if (!in && data.size() <= 5) {
        command.assign(data.begin(), data.end());
    }
    auto result = device_->controlTransfer(setup, data, timeout);
    char head[96];
    // An IN request that asked for 6 bytes and got them ends in "   6 -> ok 6": the length asked
    // for is padded to four places, the length moved follows the outcome.
    std::snprintf(head, sizeof head, "%s %02x %02x %04x %04x %4zu -> %s %zu", in ? "IN " : "OUT",
                  setup.requestType, setup.request, setup.value, setup.index, data.size(),
                  result.ok() ? "ok" : dfuse::describe(result.error), result.transferred);
    std::string line = head;
    // IN data exists only after the transfer, and just its first transferred bytes were filled in;
    // OUT data is shown as it was beforehand.
    std::string shown = in ? hexBytes(data.first(result.transferred), 16) : sent;
    if (!shown.empty()) {
        line += "  [" + shown + "]";
    }
    // A refused request had no effect worth describing, so words_ is asked about accepted ones
    // alone.
    if (result.ok()) {
        if (std::string words = words_.describe(setup, command); !words.empty()) {
            line += "  " + words;
        }
    }
    log_.write(line);
    return result;
}

dfuse::UsbError LoggedUsbDevice::claimInterface(std::uint8_t interfaceNumber) {
    auto error = device_->claimInterface(interfaceNumber);
    log_.write("claim interface " + std::to_string(interfaceNumber) + " -> " +
               dfuse::describe(error));
    return error;
}

dfuse::UsbError LoggedUsbDevice::releaseInterface(std::uint8_t interfaceNumber) {
    auto error = device_->releaseInterface(interfaceNumber);
    log_.write("release interface " + std::to_string(interfaceNumber) + " -> " +
               dfuse::describe(error));
    return error;
}

dfuse::UsbError LoggedUsbDevice::setAlternateSetting(std::uint8_t interfaceNumber,
                                                     std::uint8_t alternateSetting) {
    auto error = device_->setAlternateSetting(interfaceNumber, alternateSetting);
    words_.alternateSettingChosen();
    log_.write("set interface " + std::to_string(interfaceNumber) + " alternate setting " +
               std::to_string(alternateSetting) + " -> " + dfuse::describe(error));
    return error;
}

}  // namespace tavik::vdev
