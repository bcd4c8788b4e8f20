// Building the setup packets of the DFU test host.
#include "dfu_test_host.h"

namespace virtual_dfu::testing {

namespace {
// Bit 7 of the request type gives the direction: 0x21 sends data to the device, 0xA1 asks for data
// back. Both address the class request to an interface, and the helpers below use interface 0.
constexpr std::uint8_t kClassOut = 0x21;
constexpr std::uint8_t kClassIn = 0xA1;
}  // namespace

ControlOutcome DfuTestHost::out(std::uint8_t request, std::uint16_t value,
                                std::vector<std::uint8_t> bytes) {
    return device_.handleControl({kClassOut, request, value, 0}, bytes).outcome;
}

ControlReply DfuTestHost::in(std::uint8_t request, std::uint16_t value,
                             std::vector<std::uint8_t>& bytes) {
    // On entry the size of bytes is the length asked for; afterwards it is cut to what the device
    // reports, so callers must check the size before indexing.
    const ControlReply reply = device_.handleControl({kClassIn, request, value, 0}, bytes);
    bytes.resize(reply.length);
    return reply;
}

ControlOutcome DfuTestHost::download(std::uint16_t block, std::vector<std::uint8_t> bytes) {
    return out(static_cast<std::uint8_t>(DfuRequest::Dnload), block, std::move(bytes));
}

UploadReply DfuTestHost::upload(std::uint16_t block, std::size_t length) {
    UploadReply reply;
    reply.bytes.resize(length);
    reply.outcome = in(static_cast<std::uint8_t>(DfuRequest::Upload), block, reply.bytes).outcome;
    return reply;
}

StatusReply DfuTestHost::getStatus() {
    std::vector<std::uint8_t> bytes(6);
    StatusReply reply;
    reply.outcome = in(static_cast<std::uint8_t>(DfuRequest::GetStatus), 0, bytes).outcome;
    // On a stall, a vanished device or a short answer the other fields keep their defaults, Ok and
    // DfuIdle, so a caller has to look at the outcome before trusting the state.
    if (reply.outcome == ControlOutcome::Answered && bytes.size() == 6) {
        reply.status = static_cast<DfuStatus>(bytes[0]);
        // The timeout is 24 bits, low byte first: 0x66, 0x21, 0x00 gives 0x2166, which is 8550 ms.
        reply.pollTimeoutMs = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
        reply.state = static_cast<DfuState>(bytes[4]);
    }
    return reply;
}

ControlOutcome DfuTestHost::clearStatus() {
    return out(static_cast<std::uint8_t>(DfuRequest::ClrStatus), 0, {});
}

ControlOutcome DfuTestHost::abort() {
    return out(static_cast<std::uint8_t>(DfuRequest::Abort), 0, {});
}

ControlOutcome DfuTestHost::detach() {
    return out(static_cast<std::uint8_t>(DfuRequest::Detach), 1000, {});
}

std::optional<DfuState> DfuTestHost::getState() {
    std::vector<std::uint8_t> bytes(1);
    const ControlReply reply = in(static_cast<std::uint8_t>(DfuRequest::GetState), 0, bytes);
    if (reply.outcome != ControlOutcome::Answered || bytes.size() != 1) {
        return std::nullopt;
    }
    return static_cast<DfuState>(bytes[0]);
}

ControlOutcome DfuTestHost::setInterface(std::uint16_t alternate) {
    std::vector<std::uint8_t> none;
    return device_.handleControl({0x01, 0x0B, alternate, 0}, none).outcome;
}

std::vector<std::uint8_t> DfuTestHost::getDescriptor(std::uint8_t type, std::uint8_t index,
                                                     std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // String descriptors need a language ID, except index 0, which is itself the list of
    // languages.
    const std::uint16_t language = type == 0x03 && index != 0 ? 0x0409 : 0;
    const ControlReply reply = device_.handleControl(
        {0x80, 0x06, static_cast<std::uint16_t>(type << 8 | index), language}, bytes);
    bytes.resize(reply.outcome == ControlOutcome::Answered ? reply.length : 0);
    return bytes;
}

// The address follows the code low byte first: 0x21 with 0x08004000 becomes 21 00 40 00 08.
std::vector<std::uint8_t> DfuTestHost::command(std::uint8_t code, std::uint32_t address) {
    return {code, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
}

StatusReply DfuTestHost::run(std::uint16_t block, std::vector<std::uint8_t> bytes) {
    const ControlOutcome sent = download(block, std::move(bytes));
    // Without an accepted block there is nothing to poll, so the reply carries the outcome and
    // default status and state.
    if (sent != ControlOutcome::Answered) {
        return StatusReply{sent};
    }
    StatusReply reply = getStatus();
    // The loop ends when the device leaves dfuDNBUSY or no longer answers; there is no limit on
    // the number of polls.
    while (reply.outcome == ControlOutcome::Answered && reply.state == DfuState::DfuDnbusy) {
        device_.clock().sleepFor(std::chrono::milliseconds(reply.pollTimeoutMs));
        reply = getStatus();
    }
    return reply;
}

StatusReply DfuTestHost::setAddress(std::uint32_t address) {
    return run(0, command(0x21, address));
}

StatusReply DfuTestHost::eraseSector(std::uint32_t address) {
    return run(0, command(0x41, address));
}

StatusReply DfuTestHost::massErase() {
    // A lone 0x41 erases the whole selected memory; with four address bytes after it, it erases
    // one sector.
    return run(0, {0x41});
}
}  // namespace virtual_dfu::testing
