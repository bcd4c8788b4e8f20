// Reading the DFU interface's transfer size and memory-layout strings from
// the descriptors a device returns, well-formed and not.
#include <gtest/gtest.h>

#include "dfuse/dfu_descriptors.h"
#include "recording_usb_device.h"

namespace dfuse {
namespace {

using testing::failureReply;
using testing::RecordingUsbDevice;
using testing::ScriptedReply;
using Bytes = std::vector<std::uint8_t>;

// Builds USB descriptors byte by byte, scripts them as a device's replies and checks what
// readDfuInterfaceDescription makes of them. The small builders produce single descriptors,
// configuration joins them under a header with the right total length, and configurationReplies
// turns the result into the two answers the reader asks for. String replies are appended after
// those. Replies are given out in order, so a script must follow the order in which the reader
// sends its requests.
Bytes interfaceDescriptor(std::uint8_t number, std::uint8_t alternate, std::uint8_t cls,
                          std::uint8_t stringIndex) {
    // Length 9 and type 4 mark an interface descriptor, and the 0 after the alternate means no
    // endpoints. A string index of 0 means that the alternate has no string.
    return {9, 4, number, alternate, 0, cls, 0x01, 0x02, stringIndex};
}

// The transfer size sits in bytes 5 and 6, low byte first: 2048 is 0x0800 and becomes 0x00, 0x08.
Bytes functionalDescriptor(std::uint16_t transferSize) {
    return {9,
            0x21,
            0x0B,
            0xFF,
            0x00,
            static_cast<std::uint8_t>(transferSize),
            static_cast<std::uint8_t>(transferSize >> 8),
            0x1A,
            0x01};
}

Bytes configuration(const std::vector<Bytes>& parts) {
    Bytes whole{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (const Bytes& part : parts) {
        whole.insert(whole.end(), part.begin(), part.end());
    }
    // The total length counts the 9-byte header as well and can only be filled in once the parts
    // are joined. Four parts of 9 bytes give 45, stored as 45, 0.
    whole[2] = static_cast<std::uint8_t>(whole.size());
    whole[3] = static_cast<std::uint8_t>(whole.size() >> 8);
    return whole;
}

// String descriptors carry UTF-16, low byte first, so this works for ASCII text only. The length
// byte counts itself and the type: 37 characters give 2 + 74 = 76. It limits the text to 126
// characters.
ScriptedReply stringReply(const std::string& text) {
    Bytes bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return {UsbError::None, bytes};
}

// The answer to string index 0 is the list of languages, here the single entry 0x0409.
const ScriptedReply kEnglish{UsbError::None, {4, 3, 0x09, 0x04}};

// The device answers GET_DESCRIPTOR of the configuration twice: first its
// header, then the whole of it.
std::vector<ScriptedReply> configurationReplies(const Bytes& whole) {
    return {{UsbError::None, Bytes(whole.begin(), whole.begin() + 9)}, {UsbError::None, whole}};
}

TEST(DfuDescriptors, ReadsTransferSizeAndEachAlternatesLayoutOfTheNamedInterface) {
    const Bytes whole = configuration({
        interfaceDescriptor(0, 0, 0xFF, 0),  // some other function comes first
        interfaceDescriptor(1, 0, 0xFE, 4),
        interfaceDescriptor(1, 1, 0xFE, 5),
        functionalDescriptor(2048),
    });
    RecordingUsbDevice device;
    auto replies = configurationReplies(whole);
    // The language list must come before the strings, because the reader needs a language to ask
    // for them.
    replies.push_back(kEnglish);
    replies.push_back(stringReply("@Internal Flash  /0x08000000/04*016Kg"));
    replies.push_back(stringReply("@SPI Flash  /0x90000000/256*064Kg"));
    device.script(replies);

    const DescriptionResult result = readDfuInterfaceDescription(device, 1);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.description.transferSize, 2048);
    // Two and not three: the alternate of interface 0 must be left out.
    ASSERT_EQ(result.description.alternates.size(), 2u);
    EXPECT_EQ(result.description.alternates[0].alternateSetting, 0);
    EXPECT_EQ(result.description.alternates[0].name, "@Internal Flash  /0x08000000/04*016Kg");
    EXPECT_EQ(result.description.alternates[1].name, "@SPI Flash  /0x90000000/256*064Kg");

    const auto sent = device.requests();
    ASSERT_EQ(sent.size(), 5u);
    // The high byte of the value is the descriptor type and the low byte its index: 0x0200 is
    // configuration 0, and 0x0304 below is string 4.
    EXPECT_EQ(sent[0].setup.value, 0x0200);
    EXPECT_EQ(sent[1].requestedLength, whole.size());
    EXPECT_EQ(sent[3].setup.value, 0x0304);
    EXPECT_EQ(sent[3].setup.index, 0x0409);  // in the device's first language
}

TEST(DfuDescriptors, FaultyDescriptorsGiveAnErrorNotACrash) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
    };
    Bytes zeroLength = configuration({interfaceDescriptor(0, 0, 0xFE, 0)});
    // A reader that steps forward by the length byte would stay on this descriptor for ever. The
    // total length is then raised from 18 to 20, so that the zero length is the fault and not a
    // wrong total.
    zeroLength.insert(zeroLength.begin() + 9, {0, 0});
    zeroLength[2] = static_cast<std::uint8_t>(zeroLength.size());
    Bytes overlong = configuration({interfaceDescriptor(0, 0, 0xFE, 0), functionalDescriptor(64)});
    // Byte 9 is the length of the first descriptor after the header. 9 + 200 is far beyond the 27
    // bytes there are.
    overlong[9] = 200;  // runs past the end

    const std::vector<Case> cases = {
        {"configuration unreadable", {failureReply(UsbError::Timeout)}},
        {"no functional descriptor",
         configurationReplies(configuration({interfaceDescriptor(0, 0, 0xFE, 0)}))},
        {"transfer size zero", configurationReplies(configuration(
                                   {interfaceDescriptor(0, 0, 0xFE, 0), functionalDescriptor(0)}))},
        {"zero-length descriptor", configurationReplies(zeroLength)},
        {"descriptor running past the end", configurationReplies(overlong)},
        {"no such interface", configurationReplies(configuration(
                                  {interfaceDescriptor(2, 0, 0xFE, 0), functionalDescriptor(64)}))},
        {"string unreadable",
         [] {
             // The language list is still answered, so the failure falls on the string itself. A
             // layout that exists but can't be read is an error, unlike one the device doesn't
             // have.
             auto r = configurationReplies(
                 configuration({interfaceDescriptor(0, 0, 0xFE, 4), functionalDescriptor(2048)}));
             r.push_back(kEnglish);
             r.push_back(failureReply(UsbError::NoDevice));
             return r;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUsbDevice device;
        device.script(c.replies);
        // Interface 0 is asked for in every case, which is why the one holding only interface 2
        // must fail.
        const DescriptionResult result = readDfuInterfaceDescription(device, 0);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(DfuDescriptors, AnAlternateWithoutStringHasAnEmptyLayout) {
    RecordingUsbDevice device;
    device.script(configurationReplies(
        configuration({interfaceDescriptor(0, 0, 0xFE, 0), functionalDescriptor(1024)})));
    const DescriptionResult result = readDfuInterfaceDescription(device, 0);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.description.alternates.size(), 1u);
    EXPECT_EQ(result.description.alternates[0].name, "");
    EXPECT_EQ(device.requests().size(), 2u);  // no string asked for
}

}  // namespace
}  // namespace dfuse
