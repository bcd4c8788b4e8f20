// The device access the update sequencer is given, against the in-process
// virtual device: every way a step fails comes back with the kind of failure
// the sequencer acts on and a cause that says what was done, to which file
// or device, and what went wrong. The file is blamed only when the file is at
// fault; another vendor's DFU device on the bus changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/usb_bus_choice.h"
#include "failure_text.h"
#include "tools/virtual_device/other_dfu_device.h"
#include "virtual_flash.h"

namespace {

using namespace std::chrono_literals;
using update::DeviceFailure;
using update::FailureKind;
using virtual_flash::patternBytes;

constexpr const char* kStm = "STM Device in DFU Mode";
constexpr std::uint32_t KiB = 1024;

using failure_text::described;

// Each test, or each case in a loop, calls attach() before using access; SetUp makes only the
// folder.
struct FailureFixture : ::testing::Test {
    std::filesystem::path folder;
    virtual_flash::VirtualSetup setup;
    std::unique_ptr<StuapiDeviceAccess> access;

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("device-failures-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // Ends the device access, and any operation it still has, before its files are removed.
        access.reset();
        std::filesystem::remove_all(folder);
    }

    // A fresh device on a fresh bus, instant, with nothing else on it unless
    // other devices are attached around it.
    void attach(std::function<void(virtual_dfu::VirtualUsbBus&)> before = {},
                std::function<void(virtual_dfu::VirtualUsbBus&)> after = {}) {
        // The old access goes before the bus and device it was working with are replaced.
        access.reset();
        auto bus = std::make_shared<virtual_dfu::VirtualUsbBus>();
        if (before) {
            // Devices attached here come onto the bus ahead of ours, those in the later callback
            // behind it.
            before(*bus);
        }
        virtual_dfu::DeviceOptions options;
        options.speedFactor = 0;
        setup.bus = bus;
        setup.device = std::make_shared<virtual_dfu::VirtualDfuDevice>(
            options, std::make_shared<virtual_dfu::ManualClock>());
        // The path is given by the bus, so expected causes are built from setup.path and not from
        // a fixed text.
        setup.path = bus->attach(setup.device);
        if (after) {
            after(*bus);
        }
        // The bus is chosen before the access is made and looks for its device.
        dfuse::useUsbBus(bus);
        access = std::make_unique<StuapiDeviceAccess>(device::makeUsbDfuInterfaceSource());
        // Finds the device that HoldDevice later takes. Cases that refuse opening or unplug do so
        // after this, so the device is known and the hold is the step that fails.
        ASSERT_TRUE(access->IsDevicePresent(kStm));
    }

    // Writes the file anew under the same name at each call, so a case that damaged it or put
    // other contents there leaves nothing for the next. The 100 KiB start at 0x90000000 and run
    // into a second 64 KiB sector.
    std::string database() {
        return virtual_flash::writeDfuseFile(folder / "ZORVELANT_K7_DB_0412.dfu", 1,
                                             {{0x90000000, patternBytes(100 * KiB, 3)}})
            .string();
    }

    // Polls the running operation until it ends; its report at the end.
    update::OperationStatus followToEnd() {
        // The bound turns an operation that hangs into a failed test after at least five seconds
        // of sleeping.
        for (int polls = 0; polls < 5000; ++polls) {
            const std::optional<update::OperationStatus> status = access->operationStatus();
            // No status means that no operation is under way, so calling this before a launch or
            // after stopOperation() is a failure.
            if (!status) {
                ADD_FAILURE() << "no status";
                return {};
            }
            // 100 is the end of a success; a failure text ends the operation at whatever
            // percentage it had reached.
            if (status->percent == 100 || !status->failure.empty()) {
                return *status;
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the operation never ended";
        return {};
    }
};

// Each case sets the device and the file up, then takes the steps of a run
// (hold, check, load) up to the one that must fail.
TEST_F(FailureFixture, EachFailureHasItsKindAndACauseThatSaysWhy) {
    // In the order of a run: every step before the failing one must succeed, and no step after it
    // is taken.
    enum class Step { Hold, Check, Load };
    struct Case {
        const char* name;
        // Called after attach(), so it can set faults on the fresh device or refuse its opening as
        // well as write the file.
        std::function<std::string(FailureFixture&)> prepare;  // gives the file
        int alternateSetting;
        Step failingStep;
        FailureKind kind;
        // Built at run time because both paths are known only then. It gives the start of the
        // cause; what follows is not compared.
        std::function<std::string(const std::string& file, const std::string& device)> cause;
    };
    const std::vector<Case> cases = {
        {"a damaged file",
         [](FailureFixture& f) {
             const std::string file = f.database();
             virtual_flash::damageTargetSize(file);
             return file;
         },
         1, Step::Check, FailureKind::File,
         [](const std::string& file, const std::string&) {
             // Byte 277 is the target's size field: the DfuSe prefix takes 11 bytes, and the
             // signature, alternate setting, name flag and name before the field take 6 + 1 + 4 +
             // 255 = 266. The expected text stops before the sizes themselves.
             return "opening " + file + ": at byte 277: target 0 says its elements take ";
         }},
        {"a file that cannot be read",
         [](FailureFixture& f) { return (f.folder / "ZORVELANT_K7_DB_0.dfu").string(); }, 1,
         Step::Check, FailureKind::File,
         [](const std::string& file, const std::string&) {
             // The file was never written, so the cause ends in the system's own text for a
             // missing file.
             return "opening " + file + ": cannot open the file: No such file or directory";
         }},
        {"a named pipe put in the file's place after the scan",
         [](FailureFixture& f) {
             const std::filesystem::path pipe = f.folder / "ZORVELANT_K7_DB_1.dfu";
             // Opening a pipe for reading normally blocks until something opens it for writing,
             // and nothing here does. The check has to see that it is no regular file without
             // waiting on it, or this case would hang.
             EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             return pipe.string();
         },
         1, Step::Check, FailureKind::File,
         [](const std::string& file, const std::string&) {
             return "opening " + file + ": not a regular file";
         }},
        {"no data for the alternate setting", [](FailureFixture& f) { return f.database(); }, 0,
         Step::Check, FailureKind::FileMismatch,
         [](const std::string& file, const std::string&) {
             // The file itself is sound but holds data for alternate setting 1 only, hence a
             // mismatch and not a file failure.
             return file + ": it holds no data for alternate setting 0";
         }},
        {"a file that does not fit the device",
         [](FailureFixture& f) {
             // The internal flash is 1 MiB from 0x08000000, so 0x08100000 is the first address
             // past its end and none of the 16 bytes fit.
             return virtual_flash::writeDfuseFile(f.folder / "ZORVELANT_K7_FW_0207.dfu", 0,
                                                  {{0x08100000, patternBytes(16, 1)}})
                 .string();
         },
         0, Step::Check, FailureKind::FileMismatch,
         [](const std::string& file, const std::string&) {
             return file +
                    ": preparing the image for erasing: the file does not fit the device: element "
                    "0 (16 bytes at 0x08100000) does not fit the memory";
         }},
        {"two targets for one memory whose elements overlap",
         [](FailureFixture& f) {
             // The first element covers 0x90000000 to 0x90000FFF, and the second starts at
             // 0x90000800, in the middle of it. Each target is valid alone; only comparing
             // elements across targets of the same alternate setting shows the clash.
             return virtual_flash::writeDfuseFile(f.folder / "ZORVELANT_K7_DB_0412.dfu",
                                                  {{1, {{0x90000000, patternBytes(4 * KiB, 1)}}},
                                                   {1, {{0x90000800, patternBytes(16, 2)}}}})
                 .string();
         },
         1, Step::Check, FailureKind::FileMismatch,
         [](const std::string& file, const std::string&) {
             return file +
                    ": element 0 of target 1 (16 bytes at 0x90000800) overlaps element 0 of "
                    "target 0 (4096 bytes at 0x90000000)";
         }},
        {"no access to the device",
         [](FailureFixture& f) {
             // The device stays on the bus and only its opening is refused, so the hold must
             // report lack of access and not a missing device.
             f.setup.bus->refuseOpen(f.setup.path, dfuse::UsbError::Access);
             return f.database();
         },
         1, Step::Hold, FailureKind::NoAccess,
         [](const std::string&, const std::string& device) {
             return "holding " + device +
                    ": the device could not be opened: access to the device was refused";
         }},
        {"another program has the device open",
         [](FailureFixture& f) {
             // Here the opening itself reports busy; the test after this one covers an interface
             // that opens but cannot be claimed.
             f.setup.bus->refuseOpen(f.setup.path, dfuse::UsbError::Busy);
             return f.database();
         },
         1, Step::Hold, FailureKind::HeldByAnotherProgram,
         [](const std::string&, const std::string& device) {
             return "holding " + device +
                    ": the device could not be opened: another program holds the device";
         }},
        {"pulled before the run",
         [](FailureFixture& f) {
             // The access saw the device in attach(), so the hold works from a path that no longer
             // leads to anything.
             f.setup.device->unplug();
             return f.database();
         },
         1, Step::Hold, FailureKind::DeviceGone,
         [](const std::string&, const std::string& device) {
             return "holding " + device + ": the device is not attached";
         }},
        {"pulled while the device is mapped for the check",
         [](FailureFixture& f) {
             // The mapping reads the configuration (two requests), then strings.
             virtual_dfu::Faults faults;
             // The third request, for the language list, is the first to find the device gone.
             faults.unplug = virtual_dfu::triggerAfterRequests(2);
             f.setup.device->setFaults(faults);
             return f.database();
         },
         1, Step::Check, FailureKind::DeviceGone,
         [](const std::string&, const std::string& device) {
             return "mapping the device " + device +
                    ": the language list could not be read: the device is gone";
         }},
        {"pulled between the check and the load",
         [](FailureFixture& f) {
             // The check's mapping takes five requests.
             virtual_dfu::Faults faults;
             // The check uses up all five requests and succeeds; the load maps the device again,
             // and its first request fails. Any change in the number of requests a mapping makes
             // moves this failure to another step.
             faults.unplug = virtual_dfu::triggerAfterRequests(5);
             f.setup.device->setFaults(faults);
             return f.database();
         },
         1, Step::Load, FailureKind::DeviceGone,
         [](const std::string&, const std::string& device) {
             // Through the hold's claim, the first request finds it gone.
             return "mapping the device " + device +
                    ": the configuration could not be read: the device is gone";
         }},
        {"pulled as the erase is launched",
         [](FailureFixture& f) {
             // Two mappings, then the launch.
             virtual_dfu::Faults faults;
             // Two mappings of five requests each use up the ten, so the eleventh, which selects
             // the alternate setting, fails. The load has then passed its own mapping but erased
             // nothing.
             faults.unplug = virtual_dfu::triggerAfterRequests(10);
             f.setup.device->setFaults(faults);
             return f.database();
         },
         1, Step::Load, FailureKind::DeviceGone,
         [](const std::string&, const std::string& device) {
             return "launching the erase on " + device +
                    ": the alternate setting could not be selected: the device is gone";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, since faults and refusals would otherwise carry over.
        attach();
        const std::string file = c.prepare(*this);
        // Must follow attach() and prepare, which give the two paths it is built from.
        const std::string expected = c.cause(file, setup.path);
        // An empty optional means success. The same variable takes each later step's result, so
        // after the last step it holds the failure to examine.
        std::optional<DeviceFailure> failure = access->HoldDevice();
        if (c.failingStep != Step::Hold) {
            ASSERT_FALSE(failure) << described(failure);
            failure = access->CheckFile(file, c.alternateSetting);
        }
        if (c.failingStep == Step::Load) {
            ASSERT_FALSE(failure) << described(failure);
            failure = access->LoadAndLaunch(file, c.alternateSetting);
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, c.kind) << described(failure);
        // Compares the start only, as a cause may go on with details the case leaves out.
        EXPECT_TRUE(failure->cause.starts_with(expected))
            << failure->cause << "\ndoes not start with\n"
            << expected;
        // Holds for every case, the failed launch included: none of these failures may cost the
        // device a sector.
        EXPECT_TRUE(setup.device->counters().sectorErases.empty());
    }
}

TEST_F(FailureFixture, AnInterfaceHeldByAnotherProgramFailsTheHoldAsSuch) {
    attach();
    // This handle stays open to the end of the test, so its claim is in force while the hold is
    // tried. Opening succeeds for both; the claim is what fails, and the cause must say so.
    dfuse::OpenResult other = setup.bus->open(setup.path);
    ASSERT_TRUE(other.device);
    ASSERT_EQ(other.device->claimInterface(0), dfuse::UsbError::None);
    const std::optional<DeviceFailure> failure = access->HoldDevice();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::HeldByAnotherProgram);
    EXPECT_EQ(failure->cause, "holding " + setup.path +
                                  ": the interface could not be claimed: another program holds "
                                  "the device");
}

// From the hold on, through the check, the erase, the switch to the write
// and the write, and between files, no other program can claim the device;
// once the run lets go, it can.
TEST_F(FailureFixture, TheDeviceHeldForARunStaysClaimedUntilItIsReleased) {
    attach();
    const std::string file = database();
    // Plays the other program with a handle of its own. A claim that succeeds is given back at
    // once, so the probe does not disturb the next step. If opening fails it returns Other, which
    // matches neither the Busy nor the None expected below.
    const auto anotherProgramClaims = [&] {
        dfuse::OpenResult other = setup.bus->open(setup.path);
        if (!other.device) {
            return dfuse::UsbError::Other;
        }
        const dfuse::UsbError claimed = other.device->claimInterface(0);
        if (claimed == dfuse::UsbError::None) {
            other.device->releaseInterface(0);
        }
        return claimed;
    };
    ASSERT_FALSE(access->HoldDevice());
    EXPECT_EQ(anotherProgramClaims(), dfuse::UsbError::Busy);
    // Two rounds stand for two files of one run, which covers the gap between them.
    for (int file_ = 0; file_ < 2; ++file_) {
        ASSERT_FALSE(access->CheckFile(file, 1));
        EXPECT_EQ(anotherProgramClaims(), dfuse::UsbError::Busy);
        ASSERT_FALSE(access->LoadAndLaunch(file, 1));
        // The erase must have reached 100 before launchWrite() is called.
        ASSERT_EQ(followToEnd().percent, 100);
        EXPECT_EQ(anotherProgramClaims(), dfuse::UsbError::Busy);
        ASSERT_FALSE(access->launchWrite());
        ASSERT_EQ(followToEnd().percent, 100);
        // Ends the operation but not the hold: the claim must outlast it.
        access->stopOperation();
        EXPECT_EQ(anotherProgramClaims(), dfuse::UsbError::Busy);
        // Holding a device already held must succeed, as the next file of a run starts from the
        // same hold.
        ASSERT_FALSE(access->HoldDevice());
    }
    // Only this gives the claim up, after which the same probe succeeds.
    access->ReleaseDevice();
    EXPECT_EQ(anotherProgramClaims(), dfuse::UsbError::None);
}

TEST_F(FailureFixture, AnOperationThatFailsReportsTheDevicesError) {
    struct Case {
        const char* name;
        virtual_dfu::OperationFault fault;
        bool duringWrite;
        std::string failure;
    };
    // Each fault strikes the first operation of its kind, so both messages name 0x90000000, where
    // the file's data starts.
    const std::vector<Case> cases = {
        {"every erase fails",
         {virtual_dfu::OperationKind::Erase, std::nullopt, virtual_dfu::DfuStatus::ErrErase},
         false,
         "erasing the sector at 0x90000000: the device reported error status 0x04 (errERASE: the "
         "device could not erase that memory)"},
        {"every write fails",
         {virtual_dfu::OperationKind::Write, std::nullopt, virtual_dfu::DfuStatus::ErrWrite},
         true,
         "writing at 0x90000000: the device reported error status 0x03 (errWRITE: the device "
         "could not write that memory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach();
        virtual_dfu::Faults faults;
        faults.failingOperations = {c.fault};
        setup.device->setFaults(faults);
        const std::string file = database();
        ASSERT_FALSE(access->HoldDevice());
        ASSERT_FALSE(access->CheckFile(file, 1));
        ASSERT_FALSE(access->LoadAndLaunch(file, 1));
        // Follows the erase, which both cases launch; the write case needs it to succeed before
        // its own fault can show.
        update::OperationStatus status = followToEnd();
        if (c.duringWrite) {
            ASSERT_EQ(status.percent, 100) << status.failure;
            EXPECT_EQ(status.failure, "");
            ASSERT_FALSE(access->launchWrite());
            status = followToEnd();
        }
        // The kind tells which half of the run the report is about, so a failed write is not taken
        // for a failed erase.
        EXPECT_EQ(status.kind,
                  c.duringWrite ? update::OperationKind::Write : update::OperationKind::Erase);
        // A failed operation must stay below 100, since followToEnd() and its like take 100 as
        // done.
        EXPECT_LT(status.percent, 100);
        // Compared in full, unlike the causes of the failed steps above.
        EXPECT_EQ(status.failure, c.failure);
        access->stopOperation();
        // After the stop the failed operation's report is gone and must not be read as that of a
        // later one.
        EXPECT_FALSE(access->operationStatus());
    }
}

TEST_F(FailureFixture, AnotherVendorsDfuDeviceBeforeOrAfterOursChangesNothing) {
    // Declared as std::function, not left as a lambda, so that it and the empty one below have the
    // same type in the conditional expressions passed to attach().
    const std::function<void(virtual_dfu::VirtualUsbBus&)> other =
        [](virtual_dfu::VirtualUsbBus& bus) {
            virtual_dfu::DeviceOptions options = virtual_dfu::otherDfuDeviceOptions();
            options.speedFactor = 0;
            bus.attach(std::make_shared<virtual_dfu::VirtualDfuDevice>(options));
        };
    struct Case {
        const char* name;
        bool before;
    };
    for (const Case& c : {Case{"before ours", true}, Case{"after ours", false}}) {
        SCOPED_TRACE(c.name);
        // Empty, so attach() skips it.
        const std::function<void(virtual_dfu::VirtualUsbBus&)> none;
        attach(c.before ? other : none, c.before ? none : other);
        // Makes sure that the other device really is listed; without it the test would prove
        // nothing.
        ASSERT_EQ(setup.bus->listDfuInterfaces().size(), 2u);
        // Our device's path may depend on the order of attachment, so the one returned by the bus
        // is compared.
        EXPECT_EQ(access->presentDevice(), setup.path + " (" + kStm + ")");
        const std::string file = database();
        ASSERT_FALSE(access->HoldDevice());
        ASSERT_FALSE(access->CheckFile(file, 1));
        ASSERT_FALSE(access->LoadAndLaunch(file, 1));
        ASSERT_EQ(followToEnd().percent, 100);
        ASSERT_FALSE(access->launchWrite());
        ASSERT_EQ(followToEnd().percent, 100);
        access->stopOperation();
        // Reads our own device's memory for the same size and seed that database() writes, which
        // shows that the data went to it and not to its neighbour.
        EXPECT_TRUE(
            virtual_flash::memoryHolds(*setup.device, 1, {0x90000000, patternBytes(100 * KiB, 3)}));
    }
}

}  // namespace
