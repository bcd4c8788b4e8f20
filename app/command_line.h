// The program's command line: tavik-smart-update [OPTION] [FOLDER | FILE].
// It is read before the application object exists, so that --help, --version
// and a bad argument need no display and no window ever opens for them. Qt's
// own options (-platform, -display, -style...) are let through untouched for
// the application object to take.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace app {

enum class StartAction { Run, PrintHelp, PrintVersion };

struct StartRequest {
    StartAction action = StartAction::Run;
    // The folder searched for update files; empty for the working folder.
    std::filesystem::path updateFolder;
    // Erase and write everything, and read nothing back.
    bool plainUpdate = false;
};

// One line naming the argument and what is wrong with it.
struct CommandLineError {
    std::string text;
};

using CommandLine = std::variant<StartRequest, CommandLineError>;

// arguments are argv without the program's name.
CommandLine parseCommandLine(std::span<const char* const> arguments);

// The text --help prints.
std::string helpText(std::string_view programName);

}  // namespace app
