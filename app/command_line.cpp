// Reading the command line: our options from a table, Qt's options passed
// over, and the one FOLDER or FILE argument checked before anything starts.
#include "app/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace app {
namespace {

// A row of the table of our own options. parseCommandLine compares name with the whole argument
// and calls apply on the request it is building; helpText prints name and help. An option added as
// a row is therefore parsed and listed without further code. As apply is a plain function pointer,
// its lambda can capture nothing.
struct Option {
    std::string_view name;
    std::string_view help;
    void (*apply)(StartRequest&);
};

constexpr std::array options{
    Option{"--help", "print this help and exit",
           [](StartRequest& request) { request.action = StartAction::PrintHelp; }},
    Option{"--version", "print the program's name and version and exit",
           [](StartRequest& request) { request.action = StartAction::PrintVersion; }},
    Option{"--plain",
           "erase and write every sector of each file, as before, instead of leaving\n"
           "                alone what already matches and checking what was written",
           [](StartRequest& request) { request.plainUpdate = true; }},
};

// Qt's own options, as QApplication and QGuiApplication take them: those
// followed by a value, those without one, and those whose value comes after
// "=". Qt also takes each of them with two dashes.
constexpr std::array<std::string_view, 12> qtOptionsWithValue{
    "-style",         "-stylesheet", "-platform",        "-platformpluginpath",
    "-platformtheme", "-plugin",     "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle",  "-session",    "-display",         "-geometry",
};
constexpr std::array<std::string_view, 2> qtFlags{"-widgetcount", "-reverse"};
constexpr std::array<std::string_view, 5> qtOptionsWithEquals{
    "-style=", "-stylesheet=", "-qmljsdebugger=", "-dialogs=", "-fontengine=",
};

template <std::size_t size>
bool contains(const std::array<std::string_view, size>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How many arguments a Qt option takes up, itself included; none when the
// argument is not one of Qt's.
std::optional<int> qtOptionLength(std::string_view argument) {
    // Dropping one dash turns "--platform" into "-platform", so the tables need only the
    // single-dash spelling.
    const std::string_view name = argument.starts_with("--") ? argument.substr(1) : argument;
    if (contains(qtOptionsWithValue, name)) {
        // The option and the argument after it. "-style" alone is matched here, while
        // "-style=fusion" is one argument and falls through to the prefixes below.
        return 2;
    }
    if (contains(qtFlags, name)) {
        return 1;
    }
    for (std::string_view prefix : qtOptionsWithEquals) {
        if (name.starts_with(prefix)) {
            return 1;
        }
    }
    return std::nullopt;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// "/a/b/" as "/a/b"; the root stays as it is.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    // A path ending in a separator has an empty filename, and its parent_path only drops that
    // separator. The root has no filename either, but also no relative part, which keeps it out.
    return !path.has_filename() && path.has_relative_path() ? path.parent_path() : path;
}

// Why path cannot be opened in the given access mode; empty when it can.
std::string accessProblem(const std::filesystem::path& path, int mode) {
    if (::access(path.c_str(), mode) == 0) {
        return {};
    }
    // errno must be read straight after the failed access, before another call can change it.
    return std::strerror(errno);
}

// The folder to search for the FOLDER or FILE argument, or why it cannot be used.
std::variant<std::filesystem::path, CommandLineError> folderOf(const std::filesystem::path& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(given, error);
    // Tested before error, because a missing path sets error as well and would otherwise get the
    // vaguer message below.
    if (status.type() == fs::file_type::not_found) {
        return CommandLineError{quoted(given) + ": no such file or folder"};
    }
    if (error) {
        return CommandLineError{quoted(given) + ": cannot be read (" + error.message() + ")"};
    }
    // With /w as the working folder, "." becomes "/w/.", then "/w/" and finally "/w". If absolute
    // fails it gives an empty path, which passes through unchanged until error is tested.
    const fs::path absolute =
        withoutTrailingSeparator(fs::absolute(given, error).lexically_normal());
    if (error) {
        return CommandLineError{quoted(given) + ": " + error.message()};
    }
    if (status.type() == fs::file_type::directory) {
        // Listing a folder takes read permission; reaching the files in it takes search
        // permission, hence both.
        if (const std::string problem = accessProblem(absolute, R_OK | X_OK); !problem.empty()) {
            return CommandLineError{quoted(given) + ": the folder cannot be read (" + problem +
                                    ")"};
        }
        return absolute;
    }
    if (status.type() != fs::file_type::regular) {
        return CommandLineError{quoted(given) + ": neither a folder nor a regular file"};
    }
    if (const std::string problem = accessProblem(absolute, R_OK); !problem.empty()) {
        return CommandLineError{quoted(given) + ": the file cannot be read (" + problem + ")"};
    }
    // The path is absolute by now, so even a bare "fw.bin" has a parent: "/w/fw.bin" gives "/w".
    const fs::path folder = absolute.parent_path();
    if (const std::string problem = accessProblem(folder, R_OK | X_OK); !problem.empty()) {
        return CommandLineError{quoted(given) + ": its folder cannot be read (" + problem + ")"};
    }
    return folder;
}

}  // namespace

// Goes through the arguments once, left to right, and stops at the first bad one. The file system
// is looked at only after the loop, when the whole line has proved well formed.
CommandLine parseCommandLine(std::span<const char* const> arguments) {
    StartRequest request;
    std::optional<std::string_view> place;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" and an empty argument count as the place, not as options; the size test also
        // keeps argument[0] within bounds. After "--" a name starting with a dash is a place too.
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (place) {
                return CommandLineError{"'" + std::string(argument) +
                                        "': too many arguments, give one FOLDER or FILE"};
            }
            place = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.name == argument; });
        if (option != options.end()) {
            option->apply(request);
            continue;
        }
        const std::optional<int> qtLength = qtOptionLength(argument);
        if (!qtLength) {
            return CommandLineError{"'" + std::string(argument) +
                                    "': unknown option (--help lists the options)"};
        }
        // With three arguments, "-platform" at index 1 gives 1 + 2 = 3 and its value exists; at
        // index 2 it gives 4, past the end.
        if (i + static_cast<std::size_t>(*qtLength) > arguments.size()) {
            return CommandLineError{"'" + std::string(argument) + "': needs a value"};
        }
        // One less than the length, since the loop adds the last step itself. The value is skipped
        // unread, so it may start with a dash.
        i += static_cast<std::size_t>(*qtLength) - 1;
    }
    // Help and version win over the place, so "--help" with a missing folder still prints the
    // help. With no place, updateFolder stays empty, which stands for the working folder.
    if (request.action != StartAction::Run || !place) {
        return request;
    }
    // Refused here because an empty updateFolder would be taken for the working folder, though the
    // user did give an argument.
    if (place->empty()) {
        return CommandLineError{"'': an empty name is neither a folder nor a file"};
    }
    auto folder = folderOf(*place);
    if (auto* error = std::get_if<CommandLineError>(&folder)) {
        return *error;
    }
    request.updateFolder = std::get<std::filesystem::path>(folder);
    return request;
}

std::string helpText(std::string_view programName) {
    std::string text = "Usage: " + std::string(programName) + " [OPTION] [FOLDER | FILE]\n";
    text +=
        "Writes the update files of a road-radar device (camera database, voice prompts,\n"
        "firmware) into the device attached in USB DFU mode.\n"
        "The update files are looked for in FOLDER, or in the folder that holds FILE;\n"
        "without either, in the working folder.\n\n";
    for (const Option& option : options) {
        std::string name(option.name);
        // Pads the name to 14 characters, or to two past its length if that is more: "--plain"
        // gets 7 spaces. With the indent of two, help starts after 16 characters, the same 16
        // spaces that a continuation line in the table carries itself.
        name.resize(std::max<std::size_t>(name.size() + 2, 14), ' ');
        text += "  " + name + std::string(option.help) + "\n";
    }
    text +=
        "\nQt's own options, such as -platform, -display and -style, are passed on to Qt.\n"
        "Exit status: 0 when the window was closed, 2 for a bad argument.\n";
    return text;
}

}  // namespace app
