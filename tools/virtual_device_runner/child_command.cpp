// The testbed's constructor has already put UMOCKDEV_DIR into our
// environment; the child inherits it.
#include "tools/virtual_device_runner/child_command.h"

#include <link.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavik::vdev {
namespace {

constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

std::string preloadValue() {
    const char* existing = g_getenv("LD_PRELOAD");
    if (!existing || !*existing) {
        return kPreloadLibrary;
    }
    if (std::string(existing).find(kPreloadLibrary) != std::string::npos) {
        return existing;
    }
    return std::string(kPreloadLibrary) + ":" + existing;
}

// In the child between fork and exec. Root's capabilities after exec come
// from the bounding set, so the two are dropped there as well as now; a
// failure leaves root's power in place, which the command then shows.
void dropFileModeOverride(gpointer) {
    if (geteuid() != 0) {
        return;
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, sets) != 0) {
        return;
    }
    const std::uint32_t dropped = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    sets[0].effective &= ~dropped;
    sets[0].permitted &= ~dropped;
    sets[0].inheritable &= ~dropped;
    syscall(SYS_capset, &header, sets);
}

int findLibrary(dl_phdr_info* info, size_t, void* name) {
    return info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char*>(name)) ? 1 : 0;
}

bool loaded(const char* name) {
    return dl_iterate_phdr(findLibrary, const_cast<char*>(name)) != 0;
}

}  // namespace

std::string reexecutePreloaded(char** argv) {
    if (loaded("libumockdev-preload")) {
        return {};
    }
    g_setenv("LD_PRELOAD", preloadValue().c_str(), TRUE);
    if (loaded("libasan")) {
        // A sanitizer build: the preload library now comes before the
        // sanitizer's runtime, which is harmless here but refused by default.
        const char* existing = g_getenv("ASAN_OPTIONS");
        std::string options = existing && *existing ? std::string(existing) + ":" : "";
        g_setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), TRUE);
    }
    execv("/proc/self/exe", argv);
    return std::string("cannot restart with the umockdev preload library: ") + g_strerror(errno);
}

SpawnResult spawnInTestbed(const std::vector<std::string>& command, bool obeyFileModes) {
    SpawnResult result;
    gchar** environment = g_get_environ();
    environment = g_environ_setenv(environment, "LD_PRELOAD", preloadValue().c_str(), TRUE);

    std::vector<gchar*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    GError* error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                          G_SPAWN_CHILD_INHERITS_STDIN);
    if (!g_spawn_async(nullptr, argv.data(), environment, flags,
                       obeyFileModes ? dropFileModeOverride : nullptr, nullptr, &result.pid,
                       &error)) {
        result.error = std::string("cannot run ") + command.front() + ": " + error->message;
        result.exitCodeOnFailure =
            g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT) ? 127 : 126;
        g_error_free(error);
    }
    g_strfreev(environment);
    return result;
}

int exitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return 125;
}

}  // namespace tavik::vdev
