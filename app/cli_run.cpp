// The command line's run: the devices waited for and chosen, an engine per
// device, the signals, the summary and the exit status.
#include "app/cli_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <list>
#include <thread>

#include "app/cli_face.h"
#include "app/cli_list.h"
#include "app/cli_output.h"
#include "app/run_log_file.h"
#include "app/signal_watch.h"
#include "device/dfu_device_details.h"
#include "device/pinned_interface_source.h"
#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "text/control_escapes.h"
#include "update/run_messages.h"
#include "update/thread_loop.h"
#include "update/update_engine.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Takes a parsed request through to an exit status: it polls until devices appear, settles which
// ones are meant, builds a DeviceRun for each and lets Qt's event loop wait for them. Engine steps
// are posted to each device's own loop, while the count of unfinished devices, the signals and the
// redraws are handled by the application's event loop. The two sides meet through queued work:
// finished queues a call to the application, and a signal posts StopRun to each loop. The log and
// the output are shared by the runs and declared ahead of them, so they are destroyed after them.
constexpr auto devicePollPeriod = 200ms;
constexpr auto redrawPeriod = 250ms;

// One device's events in a log that several devices share: each prefixed
// with the device's path.
class DeviceLog final : public update::RunLog {
public:
    // An empty prefix leaves the events as they are; with "1-2: " as the prefix, "started" is
    // recorded as "1-2: started".
    DeviceLog(update::RunLog& log, std::string prefix) : log_(log), prefix_(std::move(prefix)) {}
    void Record(const std::string& event) override { log_.Record(prefix_ + event); }

private:
    // Held by reference, so the shared log must outlive this object.
    update::RunLog& log_;
    const std::string prefix_;
};

// Everything one device's update needs: a loop of its own, which outlives the
// engine that posts to it, and device access with a DfuSe session of its own,
// so that nothing of one device's operations is shared with another's.
struct DeviceRun {
    // Members are initialised in the order they are declared below, so loop, clock, log, access
    // and face exist before the engine that is given them. A member added here must be declared
    // after those it uses.
    DeviceRun(const device::DfuInterfaceListing& listing, std::size_t index, CliOutput& output,
              const StartRequest& request, update::RunLog& sharedLog, bool prefixLog,
              std::function<void()> finished)
        : path(listing.path),
          serial(device::readDfuDeviceDetails(listing.path).serialNumber.value_or("")),
          log(sharedLog, prefixLog ? listing.path + ": " : std::string()),
          access(StuapiDeviceAccess::withSessionOfItsOwn(
              device::pinnedTo(device::makeUsbDfuInterfaceSource(), listing.path),
              request.plainUpdate ? device::UpdateMode::Plain : device::UpdateMode::Smart)),
          face(output, index, request.model, request.dryRun, std::move(finished)),
          engine(face, loop, *access, clock, log,
                 request.updateFolder.empty() ? "." : request.updateFolder) {
        // Face and engine each need the other: the face is built first, goes into the engine's
        // constructor, and learns of the engine here.
        face.attach(engine, loop);
    }

    // Stops the engine on its own thread, as every step of it runs there.
    void stop() {
        // The posted step refers to this local promise, so the wait below also keeps it in
        // existence until the step has used it.
        std::promise<void> stopped;
        loop.Post([&] {
            engine.Stop();
            stopped.set_value();
        });
        stopped.get_future().wait();
    }

    std::string path;
    std::string serial;  // empty when the device names none
    // Destruction runs from the last member to the first, so the engine goes before the face,
    // access, log, clock and loop it was given. Reordering these members changes both construction
    // and destruction.
    update::ThreadLoop loop;
    update::SteadySleepClock clock;
    DeviceLog log;
    std::unique_ptr<StuapiDeviceAccess> access;
    CliFace face;
    update::UpdateEngine engine;
};

std::vector<device::DfuInterfaceListing> devicesInDfuMode(device::DfuInterfaceSource& source) {
    std::vector<device::DfuInterfaceListing> listings = source.presentDfuInterfaces();
    std::erase_if(listings, [](const device::DfuInterfaceListing& listing) {
        return !device::isDeviceInDfuMode(listing);
    });
    return listings;
}

// The devices the request names, once they are there: the one at --device,
// every one with --all-devices, else the one attached. Waits up to --wait.
std::vector<device::DfuInterfaceListing> awaitDevices(const StartRequest& request) {
    const std::unique_ptr<device::DfuInterfaceSource> source =
        request.devicePath
            ? device::pinnedTo(device::makeUsbDfuInterfaceSource(), *request.devicePath)
            : device::makeUsbDfuInterfaceSource();
    // The steady clock keeps the wait's length right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + request.wait;
    for (;;) {
        // The look comes before the deadline test, so a wait of 0 still looks once. The first look
        // that finds something ends the wait: with --all-devices, a device that appears after that
        // look is not part of the run.
        std::vector<device::DfuInterfaceListing> found = devicesInDfuMode(*source);
        if (!found.empty() || std::chrono::steady_clock::now() >= deadline) {
            return found;
        }
        std::this_thread::sleep_for(devicePollPeriod);
    }
}

// The table at the end of a run on several devices.
void printSummary(const std::list<DeviceRun>& runs) {
    // The widths must match those of the row format below. They pad but do not cut, so a path
    // longer than 20 characters pushes its row's later columns to the right.
    std::printf("\n%-20s %-14s %-22s %-9s %s\n", "device", "serial", "result", "time", "cause");
    for (const DeviceRun& run : runs) {
        // Empty when the device's update came to no result, as can happen when a signal ends the
        // run; the row then has no time and no cause.
        const std::optional<CliFace::Outcome> outcome = run.face.outcome();
        const std::string result = outcome ? resultWord(outcome->result) : "not finished";
        std::printf("%-20s %-14s %-22s %-9s %s\n", text::escapeControls(run.path).c_str(),
                    run.serial.empty() ? "-" : text::escapeControls(run.serial).c_str(),
                    result.c_str(), outcome ? update::durationText(outcome->time).c_str() : "",
                    outcome ? text::escapeControls(outcome->cause).c_str() : "");
    }
}

// No access is reported only when it explains every failure. Written and NoAccess together give 4,
// since the one failure is a NoAccess; NoAccess and another failed result give 1.
int statusOf(const std::list<DeviceRun>& runs) {
    bool failed = false;
    bool allFailuresNoAccess = true;
    for (const DeviceRun& run : runs) {
        const std::optional<CliFace::Outcome> outcome = run.face.outcome();
        if (outcome && (outcome->result == update::RunResult::Written ||
                        outcome->result == update::RunResult::Compared)) {
            continue;
        }
        // A run without an outcome also lands here and counts as a failure other than no access.
        failed = true;
        allFailuresNoAccess =
            allFailuresNoAccess && outcome && outcome->result == update::RunResult::NoAccess;
    }
    if (!failed) {
        return cliWritten;
    }
    return allFailuresNoAccess ? cliNoAccess : cliFailed;
}

CliShape shapeFor(const StartRequest& request) {
    // Tested first, so --json gives JSON on a terminal too.
    if (request.json) {
        return CliShape::Json;
    }
    return ::isatty(STDOUT_FILENO) ? CliShape::Terminal : CliShape::Lines;
}

}  // namespace

// The order of the early returns matters: listing neither waits nor opens a log, and the log is
// opened only once the devices are settled, so a start that finds none or has to ask for a choice
// records nothing.
int runCommandLine(const StartRequest& request, int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    application.setApplicationName(QFileInfo(application.applicationFilePath()).completeBaseName());
    const std::string programName = application.applicationName().toStdString();
    if (request.list) {
        listDevices(std::cout, std::cerr, request.json, programName);
        return cliWritten;
    }

    const std::vector<device::DfuInterfaceListing> devices = awaitDevices(request);
    if (devices.empty()) {
        std::cerr << text::escapeControls(programName) << ": no device in DFU mode ("
                  << update::dfuModeDevice::usbId << ") appeared within " << request.wait.count()
                  << " s"
                  << (request.devicePath ? " at " + text::escapeControls(*request.devicePath) : "")
                  << "\n";
        return cliNoDevice;
    }
    // A request with --device is never asked to choose, as its source was already pinned to that
    // path.
    if (devices.size() > 1 && !request.allDevices && !request.devicePath) {
        std::cerr << text::escapeControls(programName) << ": " << devices.size()
                  << " devices are in DFU mode; choose one with --device PATH, or update every one "
                     "with --all-devices:\n";
        for (const device::DfuInterfaceListing& listing : devices) {
            std::cerr << "  " << text::escapeControls(listing.path) << "\n";
        }
        return cliBadArgument;
    }

    RunLogFile log(
        logFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), std::cerr, logRotationSize,
        [] { return std::chrono::system_clock::now(); }, RunLogFile::Echo::No);
    log.Record(programName + " " TAVIK_VERSION " started on the command line; update folder " +
               update::folderText(request.updateFolder.empty() ? "." : request.updateFolder));

    // In the same order as devices, because each run is given its index and the output knows the
    // devices by these paths.
    std::vector<std::string> paths;
    for (const device::DfuInterfaceListing& listing : devices) {
        paths.push_back(listing.path);
    }
    CliOutput output(std::cout, shapeFor(request), paths);

    // A list builds each run in place and never moves it, so the references to runs held by posted
    // steps stay valid as more are added.
    std::list<DeviceRun> runs;
    // Read and changed only in the application's event loop, so it needs no lock.
    int unfinished = static_cast<int>(devices.size());
    auto finished = [&] {
        // Queued rather than called at once: the count then changes on the application's thread,
        // and a device that finishes before exec begins is still counted, whereas quit called
        // before exec would have no effect.
        QMetaObject::invokeMethod(
            &application,
            [&] {
                if (--unfinished == 0) {
                    application.quit();
                }
            },
            Qt::QueuedConnection);
    };
    for (std::size_t index = 0; index < devices.size(); ++index) {
        runs.emplace_back(devices[index], index, output, request, log, devices.size() > 1,
                          finished);
    }

    // 0 stands for no signal; a later signal replaces an earlier one.
    int endingSignal = 0;
    SignalWatch signalWatch;
    QObject::connect(&signalWatch, &SignalWatch::received, &application, [&](int signalNumber) {
        endingSignal = signalNumber;
        const std::string why = signalName(signalNumber) + " received";
        log.Record(why + ": every update is stopped and the program closes");
        for (DeviceRun& run : runs) {
            // The reason is copied because the step may run after this handler has returned; the
            // run may be referred to, as the list outlives the event loop.
            run.loop.Post([&run, why] { run.engine.StopRun(why); });
        }
        // A device whose update has not begun has no run to stop.
        QTimer::singleShot(0, &application, [&] { application.quit(); });
    });
    QTimer redraw;
    // Only the terminal shape is redrawn on a timer, with a first drawing at once rather than
    // after 250 ms.
    if (shapeFor(request) == CliShape::Terminal) {
        QObject::connect(&redraw, &QTimer::timeout, [&] { output.redraw(); });
        redraw.start(redrawPeriod);
        output.redraw();
    }
    // Started only when every run is built and the signals are connected, so a signal handler
    // never meets a half-filled list.
    for (DeviceRun& run : runs) {
        run.loop.Post([&run] { run.engine.Start(); });
    }
    // Returns after quit, called either when the last device finishes or after a signal.
    application.exec();
    redraw.stop();
    // Each engine is stopped before the last drawing, the summary and the status read the
    // outcomes.
    for (DeviceRun& run : runs) {
        run.stop();
    }
    output.redraw();

    if (devices.size() > 1) {
        printSummary(runs);
    }
    // Causes go to standard error for one device as well as for several, apart from what a script
    // reads on standard output.
    for (DeviceRun& run : runs) {
        const std::optional<CliFace::Outcome> outcome = run.face.outcome();
        if (outcome && !outcome->cause.empty()) {
            std::cerr << text::escapeControls(run.path) << ": "
                      << text::escapeControls(outcome->cause) << "\n";
        }
    }
    log.Record(programName + " closed");
    // A signal takes precedence over the results, even if every file was written, and follows the
    // shell's convention: SIGINT, 2, gives 130 and SIGTERM, 15, gives 143.
    if (endingSignal != 0) {
        return 128 + endingSignal;
    }
    return statusOf(runs);
}

}  // namespace app
