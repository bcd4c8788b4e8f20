// DFU 1.1's bStatus codes, 0x01 to 0x0F, with their names and meanings.
#include "dfuse/dfu_status_words.h"

#include <array>

#include "dfuse/message_format.h"

namespace dfuse {
namespace {

struct StatusWords {
    const char* name;
    const char* meaning;
};

constexpr std::array<StatusWords, 16> kStatusWords{{
    {"OK", "no error"},
    {"errTARGET", "the file is not meant for this device"},
    {"errFILE", "the file failed the device's own check"},
    {"errWRITE", "the device could not write that memory"},
    {"errERASE", "the device could not erase that memory"},
    {"errCHECK_ERASED", "that memory did not read back erased after the erase"},
    {"errPROG", "the device could not program that memory"},
    {"errVERIFY", "that memory did not read back as it was written"},
    {"errADDRESS", "that address is outside the device's memory"},
    {"errNOTDONE", "the device expected more data"},
    {"errFIRMWARE", "the device's firmware is damaged and cannot run"},
    {"errVENDOR", "a failure of the device maker's own"},
    {"errUSBR", "the device saw an unexpected USB reset"},
    {"errPOR", "the device saw an unexpected power-on reset"},
    {"errUNKNOWN", "something went wrong, the device does not know what"},
    {"errSTALLEDPKT", "the device refused a request it did not expect"},
}};

}  // namespace

std::string deviceStatusInWords(std::uint8_t status) {
    if (status >= kStatusWords.size()) {
        return formatMessage("error status {} (a code DFU 1.1 does not name)", hex(status, 2));
    }
    const StatusWords& words = kStatusWords[status];
    return formatMessage("error status {} ({}: {})", hex(status, 2), words.name, words.meaning);
}

}  // namespace dfuse
