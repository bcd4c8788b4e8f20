// The opened file's name against the slots' masks, and its first bytes
// against the signature every DfuSe file begins with.
#include "update/opened_file_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "update/run_messages.h"
#include "update/update_file_names.h"
#include "update/update_slots.h"

namespace update {
namespace {

// Judges an opened file by its name first and its content second, and returns the first problem as
// a box, or none when both pass. The name must fit exactly one mask of slotTable; only then is the
// file opened and its start compared with the signature. Each failure goes through problem, which
// keeps the reason translatable and the path and finding as fixed words.
constexpr std::string_view dfuseSignature = "DfuSe";

// Collects every fit instead of stopping at the first, because the caller tells none, one and
// several apart.
std::vector<std::string> masksMatching(const std::string& name) {
    std::vector<std::string> masks;
    for (const SlotFacts& slot : slotTable) {
        if (matchesFileMask(name, slot.mask)) {
            masks.emplace_back(slot.mask);
        }
    }
    return masks;
}

std::string allMasks() {
    std::vector<std::string> masks;
    for (const SlotFacts& slot : slotTable) {
        masks.emplace_back(slot.mask);
    }
    return listText(masks).English();
}

// "44 46 55 20 31", the bytes as a dump shows them.
std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        char hex[4];
        // Without the cast, a byte above 7F would be sign-extended where char is signed: E9 would
        // become FFFFFFE9 and be cut to "FFF" by the buffer.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(byte));
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

Message problem(const std::filesystem::path& file, const TextPattern& why,
                const std::string& detail) {
    return {openedFileMessage(file.filename().string()), openedFileExplanation(why),
            EngineText::Verbatim(file.string() + ": " + detail)};
}

}  // namespace

std::optional<Message> openedFileProblem(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::vector<std::string> masks = masksMatching(name);
    if (masks.empty()) {
        return problem(file, notAnUpdateFileName, "the name fits none of the masks " + allMasks());
    }
    if (masks.size() > 1) {
        return problem(file, twoKindsName, "the name fits the masks " + listText(masks).English());
    }
    std::ifstream stream(file, std::ios::binary);
    std::string start(dfuseSignature.size(), '\0');
    if (!stream) {
        return problem(file, unreadableOpenedFile, std::strerror(errno));
    }
    stream.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A file shorter than the signature fills only part of start. Cutting it to the bytes read
    // keeps the padding zeros out of the comparison and lets the length below tell a short file.
    start.resize(static_cast<std::size_t>(stream.gcount()));
    if (start == dfuseSignature) {
        return std::nullopt;
    }
    // A file of four bytes "DfuS" is told by its length; one that begins with "Hello" is told as
    // 48 65 6C 6C 6F against 44 66 75 53 65.
    return problem(file, notADfuseFile,
                   start.size() < dfuseSignature.size()
                       ? std::to_string(start.size()) +
                             " bytes long, shorter than the signature \"" +
                             std::string(dfuseSignature) + "\""
                       : "it begins with the bytes " + hexBytes(start) + ", not with \"" +
                             std::string(dfuseSignature) + "\" (" + hexBytes(dfuseSignature) + ")");
}

}  // namespace update
