// Benchmark of smart update against plain erase and write, run through
// tavik-virtual-device at the device's modelled times (see
// smart_update_benchmark.sh). It asserts nothing; it prints each situation's
// times side by side with the uploads, erases and blocks written that the
// runner's request log shows, and whether the goal for it is met.
//
//   smart_update_benchmark make-sets FOLDER
//       FOLDER/same: the sample update set; FOLDER/changed-db: its database
//       changed in one byte in the middle of every eighth sector;
//       FOLDER/different: the set with every byte different
//   smart_update_benchmark measure SITUATION plain|smart REQUEST-LOG FILE ALT [FILE ALT...]
//       flashes the files inside the runner in one run; one result line per file
//   smart_update_benchmark report RESULTS
//       the table of the result lines
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "virtual_flash.h"

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// Three commands work one after another: make-sets writes the update files, measure flashes them
// and prints a line of figures for each, and report reads those lines back into a table. The plain
// text result line is all that links the last two, so its field order must stay the same in both.
// Uploads, erases and writes are not counted by the program itself but taken from the runner's
// request log, as the difference before and after each file. A failed flash travels along as the
// last field and makes the goal it counts towards a miss.
constexpr std::size_t kSerialSector = 64 * 1024;
constexpr std::size_t kChangedEvery = 8;  // of the database's sectors

std::string fileName(const virtual_flash::SetFile& file) {
    return std::string(file.name) + ".dfu";
}

bool isDatabase(const std::string& name) {
    return name.find("_DB_") != std::string::npos;
}

// Builds each file's bytes from its seed, lets change alter them in place, and writes the result.
// The same seed gives every folder the same starting bytes, so the sets differ only by what change
// does. Stops at the first file that cannot be written, for which writeDfuseFile gives an empty
// path.
bool writeSet(const std::filesystem::path& folder, bool onlyDatabase,
              const std::function<void(std::vector<std::uint8_t>&)>& change) {
    std::filesystem::create_directories(folder);
    for (const virtual_flash::SetFile& file : virtual_flash::kUpdateSet) {
        if (onlyDatabase && !isDatabase(file.name)) {
            continue;
        }
        std::vector<std::uint8_t> bytes = virtual_flash::patternBytes(file.fullSize, file.seed);
        change(bytes);
        if (virtual_flash::writeDfuseFile(folder / fileName(file), file.alternate,
                                          {{file.address, bytes}})
                .empty()) {
            std::fprintf(stderr, "cannot write %s\n", (folder / fileName(file)).c_str());
            return false;
        }
    }
    return true;
}

// The sets are written in turn, and the first failure skips the rest and gives exit status 1.
int makeSets(const std::filesystem::path& folder) {
    const bool written =
        writeSet(folder / "same", false, [](std::vector<std::uint8_t>&) {}) &&
        writeSet(folder / "changed-db", true,
                 [](std::vector<std::uint8_t>& bytes) {
                     // Starts at sector 4 and goes on in steps of 8, so a database of 32 sectors
                     // is changed in sectors 4, 12, 20 and 28.
                     for (std::size_t sector = kChangedEvery / 2;
                          sector * kSerialSector < bytes.size(); sector += kChangedEvery) {
                         // The byte half a sector in, for sector 4 at offset 4 * 65536 + 32768 =
                         // 294912. An XOR with a value other than 0 always changes it.
                         bytes[sector * kSerialSector + kSerialSector / 2] ^= 0x5A;
                     }
                 }) &&
        writeSet(folder / "different", false, [](std::vector<std::uint8_t>& bytes) {
            for (std::uint8_t& byte : bytes) {
                // Adding 128 modulo 251 cannot give the same value back, as 128 is no multiple of
                // 251: 0 becomes 128 and 200 becomes 77. Bytes from 251 up change too, as the
                // result is at most 250. The sum is an int, so it does not wrap at 256.
                byte = static_cast<std::uint8_t>((byte + 128) % 251);  // never the same value
            }
        });
    return written ? 0 : 1;
}

struct LogCounts {
    std::size_t reads = 0;
    std::size_t erases = 0;
    std::size_t writes = 0;
};

// Reads the whole log from its start each time, so the counts are totals since the log began and
// callers subtract. A match adds true, which is 1. A log that cannot be opened counts as 0
// throughout.
LogCounts countLog(const std::string& log) {
    std::ifstream in(log);
    LogCounts counts;
    for (std::string line; std::getline(in, line);) {
        counts.reads += line.find(" read 0x") != std::string::npos;
        counts.erases += line.find(" erase 0x") != std::string::npos;
        counts.writes += line.find(" write 0x") != std::string::npos;
    }
    return counts;
}

// The files flashed in one run, as the program runs a set: the device held
// throughout, and what it refused once not asked again.
// One line per file: situation mode file milliseconds reads erases writes succeeded
int measure(const std::vector<std::string>& arguments) {
    const std::string& situation = arguments[0];
    const bool smart = arguments[1] == "smart";
    const std::string& log = arguments[2];
    std::vector<virtual_flash::FileToFlash> files;
    for (std::size_t i = 3; i + 1 < arguments.size(); i += 2) {
        files.push_back({arguments[i], std::stoi(arguments[i + 1])});
    }
    std::vector<LogCounts> counts{countLog(log)};
    virtual_flash::FlashOptions options;
    options.mode = smart ? device::UpdateMode::Smart : device::UpdateMode::Plain;
    options.pollInterval = std::chrono::milliseconds(5);
    options.afterFile = [&](std::size_t) { counts.push_back(countLog(log)); };
    const std::vector<virtual_flash::FlashResult> results =
        virtual_flash::flashFiles(files, options);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const virtual_flash::FlashResult& result = results[i];
        const LogCounts before = counts.at(i);
        const LogCounts after = i + 1 < counts.size() ? counts[i + 1] : before;
        const Milliseconds time = result.erase.duration + result.write.duration;
        std::printf("%s %s %s %.1f %zu %zu %zu %d\n", situation.c_str(), arguments[1].c_str(),
                    files[i].file.stem().c_str(), time.count(), after.reads - before.reads,
                    after.erases - before.erases, after.writes - before.writes,
                    result.succeeded() ? 1 : 0);
        if (!result.succeeded()) {
            std::fprintf(stderr, "%s: %s%s\n", files[i].file.c_str(), result.erase.error.c_str(),
                         result.write.error.c_str());
        }
    }
    return 0;
}

struct Figures {
    double milliseconds = 0;
    std::size_t reads = 0;
    std::size_t erases = 0;
    std::size_t writes = 0;
    bool succeeded = true;

    // Sums the figures; one failed run marks the whole sum as failed.
    void add(const Figures& other) {
        milliseconds += other.milliseconds;
        reads += other.reads;
        erases += other.erases;
        writes += other.writes;
        succeeded = succeeded && other.succeeded;
    }
};

// One block of the report. The key must be the situation word given to measure, as the results are
// looked up by it.
struct Situation {
    const char* key;
    const char* title;
    const char* goal;
    double mostOfPlain;  // smart's time may be at most this share of plain's
    bool databaseOnly;   // the goal is for the database's time alone
};

constexpr Situation kSituations[] = {
    {"erased", "first flash into an erased device", "no slower than plain", 1.0, false},
    {"again", "the same set again", "at most 15 % of plain", 0.15, false},
    {"changed-db", "the database changed in 4 of its 32 sectors, spread", "at most 25 % of plain",
     0.25, true},
    // The read-back places each block by an address of its own: six requests
    // a block where the write takes three and the device's programming time.
    {"different", "every byte different", "at most 40 % slower than plain", 1.40, false},
    {"refused", "a device that refuses every read, into an erased device",
     "at most 3 % slower than plain", 1.03, false},
};

// The column widths match the heading in report: two spaces and 24 characters here make up its
// first 26.
void printRow(const std::string& name, const Figures& plain, const Figures& smart) {
    std::printf("  %-24s %10.1f %10.1f %6.1f %% | %14zu %6zu %6zu | %14zu %6zu %6zu%s\n",
                name.c_str(), plain.milliseconds, smart.milliseconds,
                100 * smart.milliseconds / plain.milliseconds, plain.reads, plain.erases,
                plain.writes, smart.reads, smart.erases, smart.writes,
                plain.succeeded && smart.succeeded ? "" : "  (a run FAILED)");
}

int report(const std::filesystem::path& results) {
    // situation -> mode -> file -> figures
    std::map<std::string, std::map<std::string, std::map<std::string, Figures>>> all;
    std::ifstream in(results);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string situation, mode, file;
        Figures figures;
        int succeeded = 0;
        // A line that does not give all eight fields is passed over, so other output among the
        // results does no harm. For a repeated situation, mode and file, the last line counts.
        if (fields >> situation >> mode >> file >> figures.milliseconds >> figures.reads >>
            figures.erases >> figures.writes >> succeeded) {
            figures.succeeded = succeeded == 1;
            all[situation][mode][file] = figures;
        }
    }
    std::printf("%-26s %10s %10s %8s | %14s %6s %6s | %14s %6s %6s\n", "", "plain ms", "smart ms",
                "smart", "plain: uploads", "erases", "blocks", "smart: uploads", "erases",
                "blocks");
    bool allMet = true;
    for (const Situation& situation : kSituations) {
        auto& modes = all[situation.key];
        std::printf("%s\n", situation.title);
        Figures plainTotal;
        Figures smartTotal;
        Figures plainGoal;
        Figures smartGoal;
        for (const auto& [file, plain] : modes["plain"]) {
            // This lookup may add to the smart map while the loop walks the plain one; they are
            // separate maps, so the loop is not disturbed.
            const Figures& smart = modes["smart"][file];
            printRow(file, plain, smart);
            plainTotal.add(plain);
            smartTotal.add(smart);
            // The table shows every file, but where the goal is for the database alone, only its
            // times go into the goal's sums.
            if (!situation.databaseOnly || isDatabase(file)) {
                plainGoal.add(plain);
                smartGoal.add(smart);
            }
        }
        // With a single file the sum would only repeat its row.
        if (modes["plain"].size() > 1) {
            printRow("whole set", plainTotal, smartTotal);
        }
        const double share = smartGoal.milliseconds / plainGoal.milliseconds;
        // Without plain results the share above is a division by 0.0, which gives no usable number
        // but does not stop the program. The test for a plain time above 0 then makes the goal a
        // miss.
        const bool met = plainGoal.milliseconds > 0 && smartGoal.succeeded && plainGoal.succeeded &&
                         share <= situation.mostOfPlain;
        allMet = allMet && met;
        std::printf("  goal: %s%s -> %.1f %%, %s\n\n", situation.goal,
                    situation.databaseOnly ? " for the database" : "", 100 * share,
                    met ? "met" : "MISSED");
    }
    std::printf(
        "times from each launch to 100 %%, erase and write together; uploads (reads of memory), "
        "erases and blocks written as the runner's request log shows them\n%s\n",
        allMet ? "every goal met" : "a goal was missed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "make-sets") {
        return makeSets(arguments[1]);
    }
    // The command, situation, mode and log are four words and each file adds two, so a valid count
    // is even and at least 6.
    if (arguments.size() >= 6 && arguments.size() % 2 == 0 && arguments[0] == "measure") {
        // Drops the command word, so measure finds the situation at index 0.
        return measure({arguments.begin() + 1, arguments.end()});
    }
    if (arguments.size() == 2 && arguments[0] == "report") {
        return report(arguments[1]);
    }
    std::fprintf(stderr,
                 "usage: smart_update_benchmark make-sets FOLDER\n"
                 "       smart_update_benchmark measure SITUATION plain|smart REQUEST-LOG FILE "
                 "ALT [FILE ALT...]\n"
                 "       smart_update_benchmark report RESULTS\n");
    return 2;
}
