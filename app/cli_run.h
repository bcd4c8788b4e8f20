// The update without a window: tavik-smart-update --cli. It waits for the
// devices in DFU mode, gives each device chosen an engine of its own on a
// thread of its own, with the same file choice, checks, smart update and log
// as the window, prints what happens, ends cleanly on SIGINT, SIGTERM and
// SIGHUP, and ends with a summary and the exit status a script can act on.
#pragma once

#include "app/command_line.h"

namespace app {

// The statuses a script reads.
enum CliStatus : int {
    // Every file written and checked (written, with --plain; compared, with
    // --dry-run); and --list, whatever it found.
    cliWritten = 0,
    cliFailed = 1,  // an update failed; its cause is on standard error
    cliBadArgument = 2,
    cliNoDevice = 3,  // no device appeared within --wait
    cliNoAccess = 4,  // the device may not be opened by this program
};

// Runs the request's update; the exit status. argc and argv go to the
// application object, for Qt's own options.
int runCommandLine(const StartRequest& request, int& argc, char** argv);

}  // namespace app
