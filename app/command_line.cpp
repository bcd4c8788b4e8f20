// Reading the command line: our options from a table, Qt's options passed
// over, and the FOLDER or FILE arguments checked before anything starts.
#include "app/command_line.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

namespace app {
namespace {

// Turns the arguments into a StartRequest or a one-line error, and prints the help from the same
// option table, so an entry added there is both parsed and listed. One pass applies each option as
// it is met and sets the other arguments aside. Rules between options are tested after that pass,
// which makes their order on the line irrelevant, and the disk is looked at last, for the places
// alone. Nothing in the parse needs an application object; only the help goes through Qt's
// translation.
struct Option {
    // Matched whole, so a value is given as the next argument: "--wait 5" is understood, while
    // "--wait=5" is an unknown option.
    std::string_view name;
    // Shown translated in the help, but as it stands in the error for a missing value.
    std::string_view valueName;  // empty for an option that takes no value
    std::string_view help;
    // Not enforced where the option is met, since --cli may still follow it.
    bool commandLineOnly;  // only with --cli
    // Applies the option; why its value cannot be used, empty when it can.
    std::string (*apply)(StartRequest&, std::string_view value);
};

// The text returned completes the sentence "the value must be ...", so it has to read as a noun
// phrase.
std::string secondsFrom(StartRequest& request, std::string_view value) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The end test refuses trailing characters, as in "10s", where from_chars reads 10 and stops
    // at the s. An empty value, a leading space or plus sign, and a number too large for an int
    // come back as errors; "-1" does parse and is refused by the range. 86400 seconds is one day.
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0 ||
        seconds > 86400) {
        return "a number of seconds from 0 to 86400";
    }
    request.wait = std::chrono::seconds(seconds);
    return {};
}

// The order here is the order in the help. QT_TRANSLATE_NOOP only marks a text for the
// translators; helpText does the translating, under the same "CommandLine" context, which must
// stay the same in both places. The lambdas capture nothing, as they must to become plain function
// pointers.
constexpr std::array options{
    Option{"--help", "", QT_TRANSLATE_NOOP("CommandLine", "print this help and exit"), false,
           [](StartRequest& request, std::string_view) {
               // --help and --version set the same field, so the later of the two on the line
               // wins.
               request.action = StartAction::PrintHelp;
               return std::string();
           }},
    Option{"--version", "",
           QT_TRANSLATE_NOOP("CommandLine", "print the program's name and version and exit"), false,
           [](StartRequest& request, std::string_view) {
               request.action = StartAction::PrintVersion;
               return std::string();
           }},
    Option{"--plain", "",
           QT_TRANSLATE_NOOP(
               "CommandLine",
               "erase and write every sector of each file, as before, instead of leaving\n"
               "alone what already matches and checking what was written"),
           false,
           [](StartRequest& request, std::string_view) {
               request.plainUpdate = true;
               return std::string();
           }},
    Option{"--cli", "",
           QT_TRANSLATE_NOOP("CommandLine",
                             "update without a window, on the command line (no display needed)"),
           false,
           [](StartRequest& request, std::string_view) {
               request.commandLineFace = true;
               return std::string();
           }},
    Option{"--json", "",
           QT_TRANSLATE_NOOP("CommandLine", "print one JSON object per line and event"), true,
           [](StartRequest& request, std::string_view) {
               request.json = true;
               return std::string();
           }},
    Option{"--dry-run", "",
           QT_TRANSLATE_NOOP(
               "CommandLine",
               "read the device and tell, per file, what an update would change and how\n"
               "long it would take; erase and write nothing"),
           true,
           [](StartRequest& request, std::string_view) {
               request.dryRun = true;
               return std::string();
           }},
    Option{"--list", "",
           QT_TRANSLATE_NOOP("CommandLine", "list the devices attached in DFU mode and exit"), true,
           [](StartRequest& request, std::string_view) {
               request.list = true;
               return std::string();
           }},
    Option{"--all-devices", "",
           QT_TRANSLATE_NOOP("CommandLine", "update every attached device at once"), true,
           [](StartRequest& request, std::string_view) {
               request.allDevices = true;
               return std::string();
           }},
    Option{
        "--device", QT_TRANSLATE_NOOP("CommandLine", "PATH"),
        QT_TRANSLATE_NOOP("CommandLine", "update the device at this USB path (as --list shows it)"),
        true,
        [](StartRequest& request, std::string_view value) {
            // Copied into the request, which then does not depend on the argument's storage. The
            // path is not checked here.
            request.devicePath = std::string(value);
            return std::string();
        }},
    Option{
        "--model", QT_TRANSLATE_NOOP("CommandLine", "MODEL"),
        QT_TRANSLATE_NOOP("CommandLine", "of a folder of several models, write this model's files"),
        true,
        [](StartRequest& request, std::string_view value) {
            request.model = std::string(value);
            return std::string();
        }},
    Option{"--wait", QT_TRANSLATE_NOOP("CommandLine", "SECONDS"),
           QT_TRANSLATE_NOOP("CommandLine", "wait this long for a device to appear (default 10)"),
           true, secondsFrom},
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
// Some names are in both tables: "-style fusion" takes up two arguments and "-style=fusion" one.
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
    // Drops one dash of two, so "--platform" is looked up as "-platform"; the tables hold only the
    // one-dash form.
    const std::string_view name = argument.starts_with("--") ? argument.substr(1) : argument;
    if (contains(qtOptionsWithValue, name)) {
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
    // The caller takes this as an unknown option and refuses the line.
    return std::nullopt;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// "/a/b/" as "/a/b"; the root stays as it is.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    // lexically_normal keeps a final separator, and paths are compared by their text, so "/a/b/"
    // and "/a/b" would otherwise count as two folders. "/" has neither a filename nor a relative
    // part and is returned unchanged, as its parent would be itself.
    return !path.has_filename() && path.has_relative_path() ? path.parent_path() : path;
}

// Why path cannot be opened in the given access mode; empty when it can.
std::string accessProblem(const std::filesystem::path& path, int mode) {
    // access tests with the real user's rights and opens nothing. errno has to be read right after
    // it fails, before another call can change it.
    if (::access(path.c_str(), mode) == 0) {
        return {};
    }
    return std::strerror(errno);
}

// What a FOLDER or FILE argument names: the folder to search, and the file
// when it names one.
struct Place {
    // Absolute and normalised, without a final separator, so that takePlaces can compare folders.
    std::filesystem::path folder;
    std::optional<std::filesystem::path> file;
};

// The place the argument names, or why it cannot be used.
std::variant<Place, CommandLineError> placeOf(const std::filesystem::path& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Follows symbolic links, so a link to a folder or a regular file is accepted as what it
    // points to. The error_code form reports failure without throwing.
    const fs::file_status status = fs::status(given, error);
    // Tested before error, because a missing path may set error too and would then get the less
    // exact message below.
    if (status.type() == fs::file_type::not_found) {
        return CommandLineError{quoted(given) + ": no such file or folder"};
    }
    if (error) {
        return CommandLineError{quoted(given) + ": cannot be read (" + error.message() + ")"};
    }
    // Works on the text alone and leaves links unresolved: from /home/u, "x/../fw/" becomes
    // "/home/u/fw".
    const fs::path absolute =
        withoutTrailingSeparator(fs::absolute(given, error).lexically_normal());
    if (error) {
        return CommandLineError{quoted(given) + ": " + error.message()};
    }
    if (status.type() == fs::file_type::directory) {
        // Reading a folder's names needs read permission, and reaching the files in it needs
        // execute permission.
        if (const std::string problem = accessProblem(absolute, R_OK | X_OK); !problem.empty()) {
            return CommandLineError{quoted(given) + ": the folder cannot be read (" + problem +
                                    ")"};
        }
        return Place{absolute, std::nullopt};
    }
    // Refuses devices, pipes and sockets.
    if (status.type() != fs::file_type::regular) {
        return CommandLineError{quoted(given) + ": neither a folder nor a regular file"};
    }
    if (const std::string problem = accessProblem(absolute, R_OK); !problem.empty()) {
        return CommandLineError{quoted(given) + ": the file cannot be read (" + problem + ")"};
    }
    // For "/a/b/x.bin" this is "/a/b". It is the folder that gets searched, so being able to read
    // the file alone is not enough.
    const fs::path folder = absolute.parent_path();
    if (const std::string problem = accessProblem(folder, R_OK | X_OK); !problem.empty()) {
        return CommandLineError{quoted(given) + ": its folder cannot be read (" + problem + ")"};
    }
    return Place{folder, absolute};
}

// The first argument names the folder; a file manager opens the files of one
// folder at once, so one elsewhere is left out rather than refused.
std::optional<CommandLineError> takePlaces(const std::vector<std::string_view>& arguments,
                                           StartRequest& request) {
    // Without arguments the loop does nothing and updateFolder stays empty, which stands for the
    // working folder.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument.empty()) {
            return CommandLineError{"'': an empty name is neither a folder nor a file"};
        }
        // Comes before the folder comparison, so an argument that cannot be used refuses the whole
        // line even when its folder would have been left out.
        auto place = placeOf(argument);
        if (auto* error = std::get_if<CommandLineError>(&place)) {
            return *error;
        }
        auto& [folder, file] = std::get<Place>(place);
        // The first argument sets the folder the later ones are compared with. With /a/x, /b/y and
        // /a/z, the folder is /a, x and z are opened files, and /b/y goes to otherFolders. Two
        // links to one folder count as different, as the comparison is of the paths' text.
        if (i == 0) {
            request.updateFolder = folder;
        } else if (folder != request.updateFolder) {
            // Kept as it was typed, not in its absolute form.
            request.otherFolders.emplace_back(argument);
            continue;
        }
        // A folder argument names no file and adds nothing here.
        if (file) {
            request.openedFiles.push_back(*file);
        }
    }
    return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> arguments) {
    StartRequest request;
    // These are views of the caller's strings, which must last for the whole call; what the
    // request keeps is copied.
    std::vector<std::string_view> places;
    bool optionsEnded = false;
    // The last option seen that needs --cli, for the error's text; empty when there was none.
    std::string_view onlyWithCli;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" and an empty argument count as places, as does everything after "--". The
        // size test also guards the look at the first character.
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            places.push_back(argument);
            continue;
        }
        // Must come before the lookups, which know no option of this name and would refuse it. A
        // second "--" is a place.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Our own options are looked up first, so one that shared a name with Qt's would be taken
        // as ours.
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.name == argument; });
        if (option != options.end()) {
            std::string_view value;
            if (!option->valueName.empty()) {
                if (i + 1 >= arguments.size()) {
                    return CommandLineError{"'" + std::string(argument) + "': needs a " +
                                            std::string(option->valueName)};
                }
                // The next argument is taken whatever it looks like: "--device --json" sets the
                // path to "--json". The increment also keeps the loop from reading it again.
                value = arguments[++i];
            }
            // A repeated option is applied again, so "--wait 5 --wait 20" waits 20 seconds.
            if (const std::string problem = option->apply(request, value); !problem.empty()) {
                return CommandLineError{"'" + std::string(argument) + " " + std::string(value) +
                                        "': the value must be " + problem};
            }
            if (option->commandLineOnly) {
                onlyWithCli = option->name;
            }
            continue;
        }
        const std::optional<int> qtLength = qtOptionLength(argument);
        if (!qtLength) {
            return CommandLineError{"'" + std::string(argument) +
                                    "': unknown option (--help lists the options)"};
        }
        // With three arguments and "-style" as the last, i is 2 and 2 + 2 exceeds 3: its value is
        // missing. A flag there gives 2 + 1 and passes.
        if (i + static_cast<std::size_t>(*qtLength) > arguments.size()) {
            return CommandLineError{"'" + std::string(argument) + "': needs a value"};
        }
        // One less than the length, because the loop's own increment adds the rest: "-style
        // fusion" at 0 leaves i at 1, and the next turn starts at 2.
        i += static_cast<std::size_t>(*qtLength) - 1;
    }
    // The rules below and the places are passed over here, so "--help --json" prints the help
    // without --cli. An unknown option or a bad value has already been refused, though.
    if (request.action != StartAction::Run) {
        return request;
    }
    if (!onlyWithCli.empty() && !request.commandLineFace) {
        return CommandLineError{"'" + std::string(onlyWithCli) + "': only with --cli"};
    }
    if (request.devicePath && request.allDevices) {
        return CommandLineError{"'--device': not with --all-devices, which takes every device"};
    }
    // Comes before the places are looked up, so a surplus argument is reported as such whether or
    // not it exists. places[1] is the first one too many.
    if (request.commandLineFace && places.size() > 1) {
        return CommandLineError{"'" + std::string(places[1]) +
                                "': too many arguments, give one FOLDER or FILE with --cli"};
    }
    if (auto error = takePlaces(places, request)) {
        return *error;
    }
    return request;
}

// In the program's language: each text is translated whole, and the
// options' column is measured in characters, not bytes.
std::string helpText(std::string_view programName) {
    // translate needs a null-terminated string, which a string_view does not promise, so a copy is
    // made. Without a translation the English text comes back.
    const auto translated = [](std::string_view english) {
        return QCoreApplication::translate("CommandLine", std::string(english).c_str());
    };
    const QString name = QString::fromUtf8(programName.data(), programName.size());
    // arg puts the name at both %1 marks.
    QString text = QCoreApplication::translate(
                       "CommandLine",
                       "Usage: %1 [OPTION] [FOLDER | FILE]...\n"
                       "  or:  %1 --cli [--plain] [--dry-run] [--json] [--device PATH] "
                       "[--all-devices]\n"
                       "       [--list] [--wait SECONDS] [--model MODEL] [FOLDER | FILE]\n")
                       .arg(name);
    text += QCoreApplication::translate(
        "CommandLine",
        "Writes the update files of a road-radar device (camera database, voice prompts,\n"
        "firmware) into the device attached in USB DFU mode.\n"
        "The update files are looked for in FOLDER, or in the folder that holds FILE;\n"
        "without either, in the working folder. Of several (the files a file manager\n"
        "opens at once), the first names the folder: each FILE of it that is not an\n"
        "update file gets a box saying why, and those in other folders are left out\n"
        "and logged. With --cli, one FOLDER or FILE.\n"
        "One window per session: a second start hands its folder to the window\n"
        "already open, which shows it unless an update is running, and ends. With\n"
        "--cli the program runs on its own, beside a window or not.\n\n");
    for (const Option& option : options) {
        QString left = QString::fromUtf8(option.name.data(), option.name.size());
        if (!option.valueName.empty()) {
            left += QLatin1Char(' ') + translated(option.valueName);
        }
        // At least two spaces follow the option even when a translated value name makes it long:
        // "--help" is padded to 20, and a text of 19 characters to 21.
        left = left.leftJustified(std::max<qsizetype>(left.size() + 2, 20));
        QString help = translated(option.help);
        // Continuation lines start under the first one's help: 22 is the two leading spaces and
        // the column of 20.
        help.replace(QLatin1Char('\n'), QStringLiteral("\n") + QString(22, QLatin1Char(' ')));
        text += QStringLiteral("  ") + left + help + QLatin1Char('\n');
    }
    text += QCoreApplication::translate(
        "CommandLine",
        "\nQt's own options, such as -platform, -display and -style, are passed on to Qt.\n"
        "Exit status: 0 when the window was closed, or with --cli when every file was\n"
        "written and checked (written, with --plain; compared, with --dry-run), and\n"
        "after --list; 1 when the update failed; 2 for a bad argument; 3 when no device\n"
        "appeared in time; 4 when the device may not be opened by this program.\n");
    return text.toStdString();
}

}  // namespace app
