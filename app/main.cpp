// The program's entry: reads the command line, then either the update runs on
// the command line, or the application object runs the window's start-up
// sequence on the folder it names. The help and the window are in the
// session's language; the update on the command line, its messages and the
// log are in English, for scripts and for support.
#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <span>
#include <variant>

#include "app/cli_run.h"
#include "app/command_line.h"
#include "app/quillfen_app.h"
#include "app/session_language.h"
#include "text/control_escapes.h"

namespace {

constexpr int badArgumentStatus = 2;

}  // namespace

int main(int argc, char** argv) {
    // Started through a link, the name is whatever the link's is: escaped like
    // any outside text, it cannot break the line or command the terminal.
    const std::string programName =
        text::escapeControls(std::filesystem::path(argv[0]).filename().string());
    const app::CommandLine commandLine =
        app::parseCommandLine(std::span<const char* const>(argv + 1, argc - 1));
    if (const auto* error = std::get_if<app::CommandLineError>(&commandLine)) {
        std::cerr << programName << ": " << text::escapeControls(error->text) << "\n";
        return badArgumentStatus;
    }
    const auto& request = std::get<app::StartRequest>(commandLine);
    switch (request.action) {
        case app::StartAction::PrintHelp: {
            // An application object without a display, for the translations.
            QCoreApplication application(argc, argv);
            const app::SessionLanguage language;
            std::cout << app::helpText(programName);
            return 0;
        }
        case app::StartAction::PrintVersion:
            std::cout << programName << " (Tavik Smart Update) " << TAVIK_VERSION << "\n";
            return 0;
        case app::StartAction::Run:
            break;
    }
    if (request.commandLineFace) {
        return app::runCommandLine(request, argc, argv);
    }
    CQuillfenApp app(argc, argv);
    if (request.plainUpdate) {
        app.setUpdateMode(device::UpdateMode::Plain);
    }
    return app.InitInstance(request);
}
