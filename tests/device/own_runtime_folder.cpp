// Gives each test process a runtime folder of its own (XDG_RUNTIME_DIR),
// where the device locks are kept: tests that run side by side each flash a
// virtual device at the same USB path, and must not take each other for a
// second copy of the program. Linked into every test program that holds a
// device; the folder goes when the process ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& folder() {
    static std::string path;
    return path;
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

const bool ownFolder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavik-test-runtime-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    folder() = pattern;
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    std::atexit(removeFolder);
    return true;
}();

}  // namespace
