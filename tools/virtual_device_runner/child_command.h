// Runs the user's command inside the testbed: with umockdev's preload library
// in front of its libraries, so its view of /sys, /dev, uevents and usbfs
// ioctls is the testbed's. The command runs as given, without a shell.
// Asked to obey file modes, a command run as root runs without the
// capabilities that let root open any file whatever its mode, so that a node
// without permissions refuses it as it refuses a user.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace tavik::vdev {

struct SpawnResult {
    GPid pid = 0;
    int exitCodeOnFailure = 0;  // 127 when the command was not found, 126 when it could not run
    std::string error;          // empty on success
};

SpawnResult spawnInTestbed(const std::vector<std::string>& command, bool obeyFileModes);

// The runner itself must run with the preload library too: umockdev sends
// uevents by looking the device up through /sys, which only the preload
// library redirects into the testbed. Re-executes the running program with
// it unless it is already loaded; returns only on failure.
std::string reexecutePreloaded(char** argv);

// The status to exit with for a finished child, as shells report it.
int exitStatusOf(int waitStatus);

}  // namespace tavik::vdev
