// The request log's words for what a request does to memory: addresses that
// follow from the pointer the host set, and nothing for requests that touch
// no memory.
#include "tools/virtual_device_runner/memory_access_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::vdev {
namespace {

struct Request {
    dfuse::ControlSetup setup;
    std::vector<std::uint8_t> sent;
    std::string words;
};

dfuse::ControlSetup download(std::uint16_t block) {
    return {0x21, 0x01, block, 0};
}
dfuse::ControlSetup upload(std::uint16_t block) {
    return {0xA1, 0x02, block, 0};
}

TEST(MemoryAccessWords, NameEachAccessWithItsAddress) {
    const std::vector<Request> requests = {
        {download(2), std::vector<std::uint8_t>(2048), "write block 2"},  // no pointer yet
        {download(0), {0x21, 0x00, 0x00, 0x01, 0x90}, "set address 0x90010000"},
        {{0xA1, 0x03, 0, 0}, {}, ""},  // GETSTATUS
        {{0x21, 0x06, 0, 0}, {}, ""},  // ABORT
        {upload(2), {}, "read 0x90010000"},
        {upload(3), {}, "read 0x90010800"},
        {upload(0), {}, ""},  // the command list
        {download(0), {0x41, 0x00, 0x00, 0x02, 0x90}, "erase 0x90020000"},
        {download(0), {0x41}, "mass erase"},
        {download(5), std::vector<std::uint8_t>(100), "write 0x90011800"},
        {{0x01, 0x0B, 1, 0}, {}, ""},  // SET_INTERFACE: the pointer is the memory's start
        {upload(2), {}, "read block 2"},
        {{0x80, 0x06, 0x0100, 0}, {}, ""},  // GET_DESCRIPTOR
    };
    MemoryAccessWords words(2048);
    for (const Request& request : requests) {
        EXPECT_EQ(words.describe(request.setup, request.sent), request.words)
            << "request " << static_cast<int>(request.setup.request) << " block "
            << request.setup.value;
    }
}

}  // namespace
}  // namespace tavik::vdev
