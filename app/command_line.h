// The program's command line: tavik-smart-update [OPTION] [FOLDER | FILE]...
// The window takes several arguments, as a file manager hands over the files
// opened at once; the command-line face takes one. It is read before the application object exists,
// so that --help, --version,
// --cli and a bad argument need no display and no window ever opens for them.
// Qt's own options (-platform, -display, -style...) are let through untouched
// for the application object to take.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

enum class StartAction { Run, PrintHelp, PrintVersion };

struct StartRequest {
    StartAction action = StartAction::Run;
    // The folder searched for update files, the first argument's; empty for
    // the working folder.
    std::filesystem::path updateFolder;
    // The FILE arguments in that folder, absolute: the window tells of each
    // one that is no update file.
    std::vector<std::filesystem::path> openedFiles;
    // Arguments after the first that name another folder: left out, and
    // logged.
    std::vector<std::string> otherFolders;
    // Erase and write everything, and read nothing back.
    bool plainUpdate = false;

    // The update without a window, on the command line; the rest of these
    // are for it alone.
    bool commandLineFace = false;
    bool json = false;    // one JSON object per line and event
    bool dryRun = false;  // compare the files with the device, change nothing
    bool list = false;    // list the devices attached in DFU mode
    bool allDevices = false;
    std::optional<std::string> devicePath;  // the device to update, by its USB path
    std::optional<std::string> model;       // the model's files to write, of several
    std::chrono::seconds wait{10};          // for a device to appear
};

// One line naming the argument and what is wrong with it.
struct CommandLineError {
    std::string text;
};

using CommandLine = std::variant<StartRequest, CommandLineError>;

// arguments are argv without the program's name.
CommandLine parseCommandLine(std::span<const char* const> arguments);

// The text --help prints, in the language of the translators the
// application has installed.
std::string helpText(std::string_view programName);

}  // namespace app
