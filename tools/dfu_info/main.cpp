// tavik-dfu-info: tells why a DfuSe update file is accepted or refused.
// Prints, per file, the suffix's ids and CRC, and per target its alternate
// setting, name and elements; --json prints one JSON object per file and line.
// Exit status: 0 when every file is valid, 1 when any is not, 2 on misuse.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dfuse/dfuse_file_reader.h"
#include "file_report.h"
#include "text/control_escapes.h"

namespace {

constexpr int kAllValid = 0;
constexpr int kSomeInvalid = 1;
constexpr int kUsageError = 2;

void printUsage(std::ostream& out) {
    out << "usage: tavik-dfu-info [--json] FILE...\n"
           "Checks DfuSe update files and shows their suffix, targets and elements.\n"
           "  --json   one JSON object per file, one per line\n"
           "Exit status: 0 all files valid, 1 some file invalid, 2 usage error.\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--help" || argument == "-h") {
            printUsage(std::cout);
            return kAllValid;
        } else {
            std::cerr << "tavik-dfu-info: unknown option " << text::escapeControls(argument)
                      << "\n";
            printUsage(std::cerr);
            return kUsageError;
        }
    }
    if (files.empty()) {
        std::cerr << "tavik-dfu-info: no file given\n";
        printUsage(std::cerr);
        return kUsageError;
    }

    int status = kAllValid;
    for (const std::string& file : files) {
        const dfuse::DfuseReading reading = dfuse::loadDfuseFile(file);
        if (!reading.file) {
            status = kSomeInvalid;
        }
        std::cout << (json ? dfu_info::jsonReport(file, reading) + "\n"
                           : dfu_info::textReport(file, reading));
    }
    return status;
}
