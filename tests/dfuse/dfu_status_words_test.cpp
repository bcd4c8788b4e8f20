// A device's error status is told by its DFU 1.1 name and in words, beside
// its number, in the message of the command it failed.
#include "dfuse/dfu_status_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dfuse/dfuse_commands.h"

namespace dfuse {
namespace {

// Pins down the wording of device error statuses at two levels. The first test walks the codes
// from 0x01 upwards in step with the list of names, so the order of that list is what ties a name
// to its number. The second builds failed command outcomes by hand and compares the whole sentence
// from describe(), including codes without a name.
TEST(DfuStatusWordsTest, EveryDfuStatusHasItsNameBesideItsNumber) {
    // As the DFU 1.1 document lists them, 0x01 to 0x0F.
    const char* const names[] = {
        "errTARGET", "errFILE",   "errWRITE",   "errERASE",   "errCHECK_ERASED",
        "errPROG",   "errVERIFY", "errADDRESS", "errNOTDONE", "errFIRMWARE",
        "errVENDOR", "errUSBR",   "errPOR",     "errUNKNOWN", "errSTALLEDPKT",
    };
    std::uint8_t status = 0x01;
    for (const char* name : names) {
        char number[8];
        std::snprintf(number, sizeof number, "0x%02X", status);
        const std::string words = deviceStatusInWords(status);
        EXPECT_EQ(words.rfind("error status " + std::string(number) + " (" + name + ": ", 0), 0u)
            << words;
        // Besides number and name, the fixed text takes 17 characters before the meaning and a
        // closing parenthesis after it, so more than 20 leaves at least three for the meaning.
        EXPECT_GT(words.size(), std::string(number).size() + std::string(name).size() + 20)
            << "no meaning in words: " << words;
        ++status;
    }
}

TEST(DfuStatusWordsTest, ACommandFailedByTheDeviceSaysWhy) {
    struct Case {
        std::uint8_t status;
        std::string said;
    };
    // 0x10 is the first code past the named ones and 0xFF the largest the byte can hold; both get
    // the fallback words.
    const Case cases[] = {
        {0x04,
         "the device reported error status 0x04 (errERASE: the device could not erase that "
         "memory)"},
        {0x05,
         "the device reported error status 0x05 (errCHECK_ERASED: that memory did not read "
         "back erased after the erase)"},
        {0x08,
         "the device reported error status 0x08 (errADDRESS: that address is outside the "
         "device's memory)"},
        {0x10, "the device reported error status 0x10 (a code DFU 1.1 does not name)"},
        {0xFF, "the device reported error status 0xFF (a code DFU 1.1 does not name)"},
    };
    for (const Case& c : cases) {
        CommandOutcome outcome;
        outcome.failure = CommandFailure::DeviceError;
        outcome.deviceStatus = c.status;
        EXPECT_EQ(outcome.describe(), c.said);
    }
}

}  // namespace
}  // namespace dfuse
