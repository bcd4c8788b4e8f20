// tavik-dfu-info: tells why a DfuSe update file is accepted or refused.
// Prints, per file, the suffix's ids and CRC, and per target its alternate
// setting, name and elements; --json prints one JSON object per file and line.
// Each report goes out as it is made. Exit status: 0 when every file is
// valid, 1 when any is not, 2 on misuse, 3 when standard output could not be
// written (a full disk, a closed output): a report cut short must not pass
// for a whole one.
#include <cerrno>
#include <cstring>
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
constexpr int kOutputFailed = 3;

void printUsage(std::ostream& out) {
    out << "usage: tavik-dfu-info [--json] FILE...\n"
           "Checks DfuSe update files and shows their suffix, targets and elements.\n"
           "  --json   one JSON object per file, one per line\n"
           "Exit status: 0 all files valid, 1 some file invalid, 2 usage error,\n"
           "3 standard output could not be written.\n";
}

// Standard output failed: one line on standard error says why.
int outputFailed() {
    std::cerr << "tavik-dfu-info: cannot write to standard output: " << std::strerror(errno)
              << "\n";
    return kOutputFailed;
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
            return std::cout.flush() ? kAllValid : outputFailed();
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
        if (json) {
            dfu_info::writeJsonReport(std::cout, file, reading);
        } else {
            dfu_info::writeTextReport(std::cout, file, reading);
        }
        if (!std::cout.flush()) {
            return outputFailed();
        }
    }
    return status;
}
