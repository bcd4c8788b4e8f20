// The program's entry: reads the command line, then the application object
// runs the start-up sequence on the folder it names.
#include <filesystem>
#include <iostream>
#include <span>
#include <variant>

#include "app/command_line.h"
#include "app/quillfen_app.h"
#include "text/control_escapes.h"

namespace {

constexpr int badArgumentStatus = 2;

}  // namespace

int main(int argc, char** argv) {
    const std::string programName = std::filesystem::path(argv[0]).filename().string();
    const app::CommandLine commandLine =
        app::parseCommandLine(std::span<const char* const>(argv + 1, argc - 1));
    if (const auto* error = std::get_if<app::CommandLineError>(&commandLine)) {
        std::cerr << programName << ": " << text::escapeControls(error->text) << "\n";
        return badArgumentStatus;
    }
    const auto& request = std::get<app::StartRequest>(commandLine);
    switch (request.action) {
        case app::StartAction::PrintHelp:
            std::cout << app::helpText(programName);
            return 0;
        case app::StartAction::PrintVersion:
            std::cout << programName << " (Tavik Smart Update) " << TAVIK_VERSION << "\n";
            return 0;
        case app::StartAction::Run:
            break;
    }
    CQuillfenApp app(argc, argv);
    if (request.plainUpdate) {
        app.setUpdateMode(device::UpdateMode::Plain);
    }
    return app.InitInstance(request.updateFolder);
}
