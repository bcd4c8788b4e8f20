// The device-access object against a recording stand-in of the DfuSe
// library: detection results, and the exact calls of the hold on the device,
// of the file check, of the load-and-launch and of the running operation's
// switch to the write and its stop, including the mends for bad alternate
// settings, long device paths and what the object leaves behind: every image,
// mapping and hold freed exactly once; and for every failure, its kind and
// cause.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "device/stuapi.h"
#include "fake_dfuse_api.h"

namespace {

using device::DfuInterfaceListing;
using Calls = std::vector<std::string>;

// IsDevicePresent compares this text letter for letter; the lower-case spelling in the detection
// table returns 0.
constexpr const char* kStm = "STM Device in DFU Mode";
// Already in upper case, the form in which devicePath() reports a detected path, so the tests can
// compare it directly with the recorded calls and the launched record.
constexpr const char* kPath = "USB-BUS1-PORT2-IF0";

// An interface of our device in DFU mode.
DfuInterfaceListing ours(std::string path, std::optional<std::string> description = kStm) {
    // Protocol 2 marks DFU mode; the detection table uses protocol 1 for a run-time interface with
    // the same ids, which is not taken for the device.
    return {std::move(path), std::move(description), 0x0483, 0xDF11, 2};
}

// An interface of another device: another vendor's DFU bootloader unless
// other ids are given.
DfuInterfaceListing another(std::string path, std::optional<std::string> description,
                            std::uint16_t vendorId = 0x1D50, std::uint16_t productId = 0x6089,
                            std::uint8_t protocol = 2) {
    // The ids are parameters so that a case can keep our vendor and product and differ in the
    // protocol alone.
    return {std::move(path), std::move(description), vendorId, productId, protocol};
}

// Hands the object under test whatever the shared vector holds at the moment of the call. The
// object owns this source, so a test changes what is plugged in by assigning to the vector,
// without reaching into the object.
class ListedInterfaces : public device::DfuInterfaceSource {
public:
    explicit ListedInterfaces(std::shared_ptr<std::vector<DfuInterfaceListing>> listed)
        : listed_(std::move(listed)) {}
    // Returns a copy, so the caller's list does not change when a test later assigns to the shared
    // vector.
    std::vector<DfuInterfaceListing> presentDfuInterfaces() override { return *listed_; }

private:
    std::shared_ptr<std::vector<DfuInterfaceListing>> listed_;
};

// A script for the stand-in: a file of targets for these alternate settings,
// and any other change.
fake_dfuse::Script withTargets(
    std::vector<std::uint8_t> targets,
    const std::function<void(fake_dfuse::Script&)>& change = [](fake_dfuse::Script&) {}) {
    fake_dfuse::Script script;
    script.targets = std::move(targets);
    change(script);
    return script;
}

struct StuapiFixture : ::testing::Test {
    // Must stay declared before stuapi: members are initialised in declaration order, and the
    // initializer of stuapi copies this pointer into its source.
    std::shared_ptr<std::vector<DfuInterfaceListing>> listed =
        std::make_shared<std::vector<DfuInterfaceListing>>();
    std::unique_ptr<STUAPI> stuapi =
        std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed));

    // Sees the device under kPath, then scripts the library.
    void attach(fake_dfuse::Script script) {
        *listed = {ours(kPath)};
        // Detection comes first because it stores the path that mapping and launching use later. A
        // failed assertion here leaves attach only; the calling test carries on.
        ASSERT_EQ(stuapi->IsDevicePresent(kStm), 1);
        // Resetting starts a new record of calls, so the expected lists begin with the first call
        // made after attach.
        fake_dfuse::reset(std::move(script));
    }
};

// One object runs through all the cases, so their order matters: the description follows the
// latest listing, while the path stays until one of our interfaces is seen again. The impostor
// case therefore expects PORT4, left by the case before it, together with an empty description.
TEST_F(StuapiFixture, DetectionFindsOurDeviceAmongAnyOthers) {
    struct Case {
        const char* name;
        std::vector<DfuInterfaceListing> listed;
        const char* expected;
        int result;
        const char* description;
        const char* path;
    };
    // The rows cannot be reordered or removed singly. The last two, for example, expect
    // VIRTUAL#PORT1#MI_00, which only the mixed-case row before them puts in place, in upper case.
    const std::vector<Case> cases = {
        {"the device", {ours("usb-bus1-port2-if0")}, kStm, 1, kStm, "USB-BUS1-PORT2-IF0"},
        {"ours first, another DFU device last",
         {ours("USB-BUS1-PORT2-IF0"), another("USB-BUS1-PORT3-IF0", "Other DFU")},
         kStm,
         1,
         kStm,
         "USB-BUS1-PORT2-IF0"},
        {"another DFU device first, ours last",
         {another("USB-BUS1-PORT1-IF0", "Other DFU"), ours("USB-BUS1-PORT4-IF0")},
         kStm,
         1,
         kStm,
         "USB-BUS1-PORT4-IF0"},
        {"another device that calls itself ours",
         {another("USB-BUS1-PORT3-IF0", kStm)},
         kStm,
         0,
         "",
         "USB-BUS1-PORT4-IF0"},
        {"our ids on a run-time DFU interface",
         {another("USB-BUS1-PORT3-IF0", kStm, 0x0483, 0xDF11, 1)},
         kStm,
         0,
         "",
         "USB-BUS1-PORT4-IF0"},
        {"letter case differs",
         {ours("USB-BUS1-PORT2-IF0")},
         "stm device in dfu mode",
         0,
         kStm,
         "USB-BUS1-PORT2-IF0"},
        {"description unreadable",
         {ours("USB-BUS1-PORT4-IF1", std::nullopt)},
         kStm,
         0,
         "(Unnamed DFU device)",
         "USB-BUS1-PORT4-IF1"},
        {"two of ours, the first unnamed",
         {ours("USB-BUS1-PORT4-IF1", std::nullopt), ours("USB-BUS1-PORT5-IF0")},
         kStm,
         1,
         kStm,
         "USB-BUS1-PORT5-IF0"},
        {"mixed-case path", {ours("Virtual#Port1#mi_00")}, kStm, 1, kStm, "VIRTUAL#PORT1#MI_00"},
        {"only another DFU device: the path stays",
         {another("USB-BUS1-PORT3-IF0", "Other DFU")},
         kStm,
         0,
         "",
         "VIRTUAL#PORT1#MI_00"},
        {"nothing present: the path stays", {}, kStm, 0, "", "VIRTUAL#PORT1#MI_00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *listed = c.listed;
        // The result depends on the description as well as the ids: an unnamed interface of ours
        // returns 0 yet still updates the path and gets the substitute description. With two of
        // ours, the one whose description matches wins over an unnamed one listed earlier.
        EXPECT_EQ(stuapi->IsDevicePresent(c.expected), c.result);
        EXPECT_EQ(stuapi->deviceDescription(), c.description);
        EXPECT_EQ(stuapi->devicePath(), c.path);
    }
}

TEST_F(StuapiFixture, HoldingTakesTheDeviceOnceAndAgainOnlyWhenItNoLongerAnswers) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    EXPECT_EQ(fake_dfuse::calls(),
              (Calls{"Hold(USB-BUS1-PORT2-IF0)", "Answers(USB-BUS1-PORT2-IF0)"}));
    EXPECT_EQ(fake_dfuse::heldDevices(), (std::vector<std::string>{kPath}));

    // Gone and back: the old hold goes, a new one is taken.
    fake_dfuse::reset(withTargets({1}, [](fake_dfuse::Script& s) { s.heldAnswers = false; }));
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    EXPECT_EQ(fake_dfuse::calls(),
              (Calls{"Answers(USB-BUS1-PORT2-IF0)", "Release(USB-BUS1-PORT2-IF0)",
                     "Hold(USB-BUS1-PORT2-IF0)", "Answers(USB-BUS1-PORT2-IF0)",
                     "Release(USB-BUS1-PORT2-IF0)", "Hold(USB-BUS1-PORT2-IF0)"}));

    stuapi->ReleaseDevice();
    stuapi->ReleaseDevice();
    EXPECT_TRUE(fake_dfuse::heldDevices().empty());
    EXPECT_EQ(fake_dfuse::calls().back(), "Release(USB-BUS1-PORT2-IF0)");
}

// A second copy of the program finds the device's lock taken and touches
// nothing; once the first lets go, the device is its.
TEST_F(StuapiFixture, ASecondCopyLeavesTheDeviceOfTheFirstAlone) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    STUAPI secondCopy(std::make_unique<ListedInterfaces>(listed));
    ASSERT_EQ(secondCopy.IsDevicePresent(kStm), 1);
    const std::size_t callsBefore = fake_dfuse::calls().size();
    EXPECT_EQ(secondCopy.HoldDevice(), 0);
    EXPECT_EQ(secondCopy.lastFailure().kind, update::FailureKind::UpdatedByAnotherCopy);
    EXPECT_NE(secondCopy.lastFailure().cause.find(kPath), std::string::npos)
        << secondCopy.lastFailure().cause;
    EXPECT_EQ(fake_dfuse::calls().size(), callsBefore);

    stuapi->ReleaseDevice();
    EXPECT_EQ(secondCopy.HoldDevice(), 1);
}

TEST_F(StuapiFixture, CheckFileMapsReadsTheSettingsDataAndTriesItOnThatMemory) {
    attach(withTargets({0, 1}));
    EXPECT_EQ(stuapi->CheckFile("ZORVELANT_K7_DB_12.dfu", 1), 1);
    EXPECT_EQ(stuapi->CheckFile("ZORVELANT_K7_DB_12.dfu", 1), 1);
    const Calls once = {
        "CreateMapping(USB-BUS1-PORT2-IF0)",
        "Open(ZORVELANT_K7_DB_12.dfu)",
        "ReadAlternate(1) = image 101",
        "Filter(image 101, element 1, 3, 0)",
        "Filter(image 101, element 1, 4, 0)",
        "DestroyImage(image 101)",
        "Close",
    };
    Calls twice = once;
    twice.push_back("DestroyMapping");
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(fake_dfuse::calls(), twice);
    EXPECT_EQ(stuapi->mappingCount(), 2u);
    EXPECT_TRUE(fake_dfuse::liveImages().empty());
}

TEST_F(StuapiFixture, CheckFileFailsWithoutMappingOrFile) {
    attach(withTargets({}, [](fake_dfuse::Script& s) { s.mappingWorks = false; }));
    EXPECT_EQ(stuapi->CheckFile("a.dfu", 1), 0);
    EXPECT_EQ(stuapi->LoadAndLaunch("a.dfu", 1), 0);
    EXPECT_EQ(fake_dfuse::calls(),
              (Calls{"CreateMapping(USB-BUS1-PORT2-IF0)", "CreateMapping(USB-BUS1-PORT2-IF0)"}));

    fake_dfuse::reset(withTargets({}, [](fake_dfuse::Script& s) { s.fileOpens = false; }));
    EXPECT_EQ(stuapi->CheckFile("a.dfu", 1), 0);
    EXPECT_EQ(fake_dfuse::calls(), (Calls{"CreateMapping(USB-BUS1-PORT2-IF0)", "Open(a.dfu)"}));
}

TEST_F(StuapiFixture, LoadAndLaunchTakesTheSettingsDataAndLaunchesItsErase) {
    attach(withTargets({0, 1, 1}));
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    EXPECT_EQ(fake_dfuse::calls(), (Calls{
                                       "CreateMapping(USB-BUS1-PORT2-IF0)",
                                       "Open(db.dfu)",
                                       "ReadAlternate(1) = image 101",
                                       "Close",
                                       "Duplicate(image 101) = image 1101",
                                       "Filter(image 1101, element 1, 4, 0)",
                                       "Filter(image 101, element 1, 3, 0)",
                                       "Launch(image 101, 3)",
                                   }));
    EXPECT_EQ(stuapi->operationId(), 42u);
    EXPECT_EQ(stuapi->upgradeImage(), 1101u);

    const OperationContext launched = fake_dfuse::lastLaunched();
    const DfuGuid interfaceGuid = DFU_INTERFACE_GUID_INIT;
    const DfuGuid secondGuid = DFU_SECOND_GUID_INIT;
    EXPECT_EQ(std::memcmp(&launched.interfaceGuid, &interfaceGuid, sizeof interfaceGuid), 0);
    EXPECT_EQ(std::memcmp(&launched.secondGuid, &secondGuid, sizeof secondGuid), 0);
    EXPECT_EQ(launched.operation, OperationErase);
    EXPECT_EQ(launched.filterOption, 0u);
    EXPECT_EQ(launched.image, 101u);
    EXPECT_STREQ(launched.devicePath, kPath);
}

TEST_F(StuapiFixture, NoDataForTheAlternateFailsBothAndClosesTheFile) {
    attach(withTargets({0, 0}));
    EXPECT_EQ(stuapi->CheckFile("fw.dfu", 1), 0);
    EXPECT_EQ(fake_dfuse::calls().back(), "Close");
    EXPECT_EQ(stuapi->LoadAndLaunch("fw.dfu", 1), 0);
    EXPECT_TRUE(fake_dfuse::liveImages().empty());
    EXPECT_EQ(fake_dfuse::calls().back(), "Close");

    fake_dfuse::reset(withTargets({}));
    EXPECT_EQ(stuapi->CheckFile("empty.dfu", 1), 0);
    EXPECT_EQ(stuapi->LoadAndLaunch("empty.dfu", 1), 0);
    EXPECT_EQ(fake_dfuse::calls().back(), "Close");
    EXPECT_TRUE(fake_dfuse::runningOperations().empty());
}

TEST_F(StuapiFixture, ASecondLaunchDestroysTheFirstWriteImageBeforeCopyingAgain) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    std::vector<std::size_t> copies;
    std::vector<std::size_t> destroys;
    const Calls calls = fake_dfuse::calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "Duplicate(image 100) = image 1100") {
            copies.push_back(i);
        } else if (calls[i] == "DestroyImage(image 1100)") {
            destroys.push_back(i);
        }
    }
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_GT(destroys[0], copies[0]);
    EXPECT_LT(destroys[0], copies[1]);
}

TEST_F(StuapiFixture, AnAlternateBeyondTheMappingFailsBeforeTheFileIsOpened) {
    attach(withTargets({1}, [](fake_dfuse::Script& s) { s.mappingCount = 1; }));
    EXPECT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 0);
    EXPECT_EQ(stuapi->LoadAndLaunch("db.dfu", -1), 0);
    for (const std::string& call : fake_dfuse::calls()) {
        EXPECT_TRUE(call.starts_with("CreateMapping") || call == "DestroyMapping") << call;
    }
}

TEST_F(StuapiFixture, ADevicePathTooLongForTheRecordFailsTheLaunch) {
    *listed = {ours(std::string(DFU_DEVICE_PATH_SIZE, 'P'))};
    stuapi->IsDevicePresent(kStm);
    fake_dfuse::reset(withTargets({1}));
    EXPECT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 0);
    EXPECT_TRUE(fake_dfuse::calls().empty());
    EXPECT_EQ(stuapi->lastFailure().kind, update::FailureKind::Device);
    EXPECT_EQ(stuapi->lastFailure().cause, "the device path " +
                                               std::string(DFU_DEVICE_PATH_SIZE, 'P') +
                                               " is longer than the 259 bytes an operation "
                                               "record holds");

    *listed = {ours(std::string(DFU_DEVICE_PATH_SIZE - 1, 'P'))};
    stuapi->IsDevicePresent(kStm);
    EXPECT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    EXPECT_EQ(std::string(fake_dfuse::lastLaunched().devicePath), stuapi->devicePath());
}

TEST_F(StuapiFixture, AFailedLaunchKeepsTheWriteImageAndFreesTheChosenOne) {
    attach(withTargets({1}, [](fake_dfuse::Script& s) { s.launchWorks = false; }));
    EXPECT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 0);
    EXPECT_EQ(stuapi->upgradeImage(), 1100u);
    EXPECT_EQ(fake_dfuse::liveImages(), (std::vector<DfuImageHandle>{1100}));
}

TEST_F(StuapiFixture, DestructionStopsTheOperationAndReleasesEverything) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->HoldDevice(), 1);
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    ASSERT_TRUE(fake_dfuse::mappingLive());
    const std::size_t callsBefore = fake_dfuse::calls().size();
    stuapi.reset();
    EXPECT_FALSE(fake_dfuse::mappingLive());
    EXPECT_TRUE(fake_dfuse::liveImages().empty());
    EXPECT_TRUE(fake_dfuse::runningOperations().empty());
    EXPECT_TRUE(fake_dfuse::heldDevices().empty());
    const Calls calls = fake_dfuse::calls();
    EXPECT_EQ(Calls(calls.begin() + callsBefore, calls.end()),
              (Calls{"Stop(42)", "DestroyImage(image 100)", "DestroyImage(image 1100)",
                     "DestroyMapping", "Release(USB-BUS1-PORT2-IF0)"}));
}

// The calls after the launch, for each way a file's operations end.
TEST_F(StuapiFixture, TheWriteFollowsTheEraseAndEachEndFreesWhatItsOperationHeld) {
    struct Case {
        const char* name;
        std::function<void(fake_dfuse::Script&)> change;
        std::function<void(STUAPI&)> after;
        Calls calls;
    };
    const std::vector<Case> cases{
        {"write, then its end",
         [](fake_dfuse::Script&) {},
         [](STUAPI& s) {
             EXPECT_EQ(s.LaunchWrite(), 1);
             EXPECT_EQ(s.upgradeImage(), 0u);
             EXPECT_EQ(s.operationId(), 43u);
             s.StopOperation();
         },
         {"Stop(42)", "DestroyImage(image 100)", "Launch(image 1100, 4)", "Stop(43)",
          "DestroyImage(image 1100)"}},
        {"stopped during the erase",
         [](fake_dfuse::Script&) {},
         [](STUAPI& s) { s.StopOperation(); },
         {"Stop(42)", "DestroyImage(image 100)", "DestroyImage(image 1100)"}},
        {"the write does not launch",
         [](fake_dfuse::Script& script) { script.writeLaunchWorks = false; },
         [](STUAPI& s) {
             EXPECT_EQ(s.LaunchWrite(), 0);
             s.StopOperation();
         },
         {"Stop(42)", "DestroyImage(image 100)", "Launch(image 1100, 4)",
          "DestroyImage(image 1100)"}},
        {"a second switch finds no write image",
         [](fake_dfuse::Script&) {},
         [](STUAPI& s) {
             EXPECT_EQ(s.LaunchWrite(), 1);
             EXPECT_EQ(s.LaunchWrite(), 0);
             s.StopOperation();
         },
         {"Stop(42)", "DestroyImage(image 100)", "Launch(image 1100, 4)", "Stop(43)",
          "DestroyImage(image 1100)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stuapi = std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed));
        attach(withTargets({1}, c.change));
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        const std::size_t callsBefore = fake_dfuse::calls().size();
        c.after(*stuapi);
        const Calls calls = fake_dfuse::calls();
        EXPECT_EQ(Calls(calls.begin() + callsBefore, calls.end()), c.calls);
        EXPECT_TRUE(fake_dfuse::liveImages().empty());
        EXPECT_TRUE(fake_dfuse::runningOperations().empty());
        stuapi.reset();
    }
}

TEST_F(StuapiFixture, TheWriteIsLaunchedOnTheRecordTheEraseEndedWith) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    const OperationContext erase = fake_dfuse::lastLaunched();
    ASSERT_EQ(stuapi->LaunchWrite(), 1);
    const OperationContext write = fake_dfuse::lastLaunched();
    EXPECT_EQ(write.operation, OperationUpgrade);
    EXPECT_EQ(write.image, 1100u);
    EXPECT_EQ(std::memcmp(&write.interfaceGuid, &erase.interfaceGuid, sizeof erase.interfaceGuid),
              0);
    EXPECT_EQ(write.filterOption, erase.filterOption);
    EXPECT_STREQ(write.devicePath, erase.devicePath);
}

// Plain unless asked for smart; the erase and the write alike.
TEST_F(StuapiFixture, BothOperationsAreLaunchedInTheModeAskedFor) {
    struct Case {
        std::unique_ptr<STUAPI> stuapi;
        Calls launches;
    };
    Case cases[] = {
        {std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed)),
         {"Launch(image 100, 3)", "Launch(image 1100, 4)"}},
        {std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed),
                                  device::UpdateMode::Plain),
         {"Launch(image 100, 3)", "Launch(image 1100, 4)"}},
        {std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed),
                                  device::UpdateMode::Smart),
         {"Launch(image 100, 3, smart)", "Launch(image 1100, 4, smart)"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.launches.front());
        stuapi = std::move(c.stuapi);
        attach(withTargets({1}));
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        ASSERT_EQ(stuapi->LaunchWrite(), 1);
        Calls launches;
        for (const std::string& call : fake_dfuse::calls()) {
            if (call.starts_with("Launch(")) {
                launches.push_back(call);
            }
        }
        EXPECT_EQ(launches, c.launches);
        stuapi.reset();
    }
}

// The file's data for the setting, filtered for the erase, is compared on the
// device in the object's mode, and what the comparison found comes back
// whole; nothing is launched, and nothing is left behind.
TEST_F(StuapiFixture, CompareFileComparesTheSettingsDataInTheObjectsModeAndLaunchesNothing) {
    for (const device::UpdateMode mode : {device::UpdateMode::Plain, device::UpdateMode::Smart}) {
        const bool smart = mode == device::UpdateMode::Smart;
        SCOPED_TRACE(smart ? "smart" : "plain");
        stuapi = std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed), mode);
        attach(withTargets({0, 1}, [](fake_dfuse::Script& s) {
            s.comparison.sectors = 5;
            s.comparison.matching = 2;
            s.comparison.differing = 3;
            s.comparison.estimate = {std::chrono::milliseconds(4321),
                                     std::chrono::milliseconds(1234)};
        }));
        dfuse::ImageComparison comparison;
        ASSERT_EQ(stuapi->CompareFile("db.dfu", 1, {}, comparison), 1);
        EXPECT_EQ(fake_dfuse::calls(),
                  (Calls{"CreateMapping(USB-BUS1-PORT2-IF0)", "Open(db.dfu)",
                         "ReadAlternate(1) = image 101", "Filter(image 101, element 1, 3, 0)",
                         std::string("Compare(USB-BUS1-PORT2-IF0, image 101") +
                             (smart ? ", smart)" : ")"),
                         "DestroyImage(image 101)", "Close"}));
        EXPECT_EQ(comparison.sectors, 5u);
        EXPECT_EQ(comparison.matching, 2u);
        EXPECT_EQ(comparison.differing, 3u);
        EXPECT_EQ(comparison.estimate.erase, std::chrono::milliseconds(4321));
        EXPECT_EQ(comparison.estimate.write, std::chrono::milliseconds(1234));
        EXPECT_TRUE(fake_dfuse::runningOperations().empty());
        EXPECT_TRUE(fake_dfuse::liveImages().empty());
        stuapi.reset();
    }
}

// A whole run, from the hold to the end of the object, on the session the
// object was given, or on the default one when it was given none.
TEST_F(StuapiFixture, EveryCallGoesToTheSessionTheObjectWasGiven) {
    dfuse::Session own;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<STUAPI>()> make;
        const dfuse::Session* session;
    };
    const Case cases[] = {
        {"none given",
         [&] { return std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed)); },
         &dfuse::defaultSession()},
        {"a session of its own",
         [&] {
             return std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed),
                                             device::UpdateMode::Smart, own);
         },
         &own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stuapi = c.make();
        attach(withTargets({1}));
        ASSERT_EQ(stuapi->HoldDevice(), 1);
        ASSERT_EQ(stuapi->HoldDevice(), 1);
        ASSERT_EQ(stuapi->CheckFile("db.dfu", 1), 1);
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        ASSERT_TRUE(stuapi->OperationStatus());
        ASSERT_TRUE(stuapi->OperationOutcome());
        ASSERT_EQ(stuapi->LaunchWrite(), 1);
        stuapi->StopOperation();
        stuapi->ReleaseDevice();
        ASSERT_EQ(stuapi->HoldDevice(), 1);
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        stuapi.reset();
        EXPECT_EQ(fake_dfuse::sessionsCalled(), (std::vector<const dfuse::Session*>{c.session}));
        EXPECT_TRUE(fake_dfuse::heldDevices().empty());
        EXPECT_TRUE(fake_dfuse::runningOperations().empty());
    }
}

TEST_F(StuapiFixture, StatusComesOnlyFromARunningOperation) {
    attach(withTargets({1}, [](fake_dfuse::Script& s) { s.percent = 37; }));
    EXPECT_FALSE(stuapi->OperationStatus().has_value());
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    const std::optional<OperationContext> erasing = stuapi->OperationStatus();
    ASSERT_TRUE(erasing.has_value());
    EXPECT_EQ(erasing->operation, OperationErase);
    EXPECT_EQ(erasing->percent, 37);
    stuapi->StopOperation();
    EXPECT_FALSE(stuapi->OperationStatus().has_value());
}

TEST_F(StuapiFixture, ALaunchSeesAWholeDevicePathWhileTheWatcherRewritesIt) {
    const std::string shortPath = "USB-BUS1-PORT2-IF0";
    const std::string longPath = "USB-BUS3-PORT1.4.2.7.3-IF0" + std::string(200, '9');
    attach(withTargets({1}));
    std::atomic<bool> running{true};
    std::thread watcher([&] {
        auto shortList = std::vector<DfuInterfaceListing>{ours(shortPath)};
        auto longList = std::vector<DfuInterfaceListing>{ours(longPath)};
        for (bool flip = false; running; flip = !flip) {
            *listed = flip ? shortList : longList;  // the listing is ours; only the path is shared
            stuapi->IsDevicePresent(kStm);
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        const std::string launched = fake_dfuse::lastLaunched().devicePath;
        EXPECT_TRUE(launched == shortPath || launched == longPath) << launched;
    }
    running = false;
    watcher.join();
}

// Every way a step fails, with the kind of failure it is taken for and the
// cause it keeps: the library's own cause as it gave it, or STUAPI's where
// STUAPI itself refuses.
TEST_F(StuapiFixture, EachFailureKeepsItsKindAndCause) {
    using dfuse::FailureArea;
    using dfuse::UsbError;
    using update::FailureKind;
    using Script = fake_dfuse::Script;
    enum class Step { Hold, Check, Load, Write, Compare };
    struct Case {
        const char* name;
        std::function<void(Script&)> change;
        Step step;
        FailureKind kind;
        std::string cause;
    };
    const std::string mapping = "mapping the device USB-BUS1-PORT2-IF0: ";
    const std::string launching = "launching the erase on USB-BUS1-PORT2-IF0: ";
    auto mappingFails = [](UsbError error, std::string cause) {
        return [error, cause](Script& s) {
            s.mappingWorks = false;
            s.mappingFailure = {FailureArea::Device, error, cause};
        };
    };
    auto launchFails = [](FailureArea area, UsbError error, std::string cause) {
        return [area, error, cause](Script& s) {
            s.launchWorks = false;
            s.writeLaunchWorks = false;
            s.launchFailure = {area, error, cause};
        };
    };
    const std::vector<Case> cases = {
        {"the device is gone before the check",
         mappingFails(UsbError::NoDevice, mapping + "the device is not attached"), Step::Check,
         FailureKind::DeviceGone, mapping + "the device is not attached"},
        {"no access to the device",
         mappingFails(UsbError::Access,
                      mapping + "the device could not be opened: access to the device was refused"),
         Step::Check, FailureKind::NoAccess,
         mapping + "the device could not be opened: access to the device was refused"},
        {"another program holds the device",
         mappingFails(UsbError::Busy,
                      mapping + "the device could not be opened: another program holds the device"),
         Step::Check, FailureKind::HeldByAnotherProgram,
         mapping + "the device could not be opened: another program holds the device"},
        {"another program holds the interface when the run would hold it",
         [](Script& s) {
             s.holdWorks = false;
             s.holdFailure = {FailureArea::Device, UsbError::Busy,
                              "holding USB-BUS1-PORT2-IF0: the interface could not be claimed: "
                              "another program holds the device"};
         },
         Step::Hold, FailureKind::HeldByAnotherProgram,
         "holding USB-BUS1-PORT2-IF0: the interface could not be claimed: another program holds "
         "the device"},
        {"the device is gone when the run would hold it",
         [](Script& s) {
             s.holdWorks = false;
             s.holdFailure = {FailureArea::Device, UsbError::NoDevice,
                              "holding USB-BUS1-PORT2-IF0: the device is not attached"};
         },
         Step::Hold, FailureKind::DeviceGone,
         "holding USB-BUS1-PORT2-IF0: the device is not attached"},
        {"the device does not answer",
         mappingFails(UsbError::Timeout, mapping + "the device did not answer in time"),
         Step::Check, FailureKind::Device, mapping + "the device did not answer in time"},
        {"a corrupt file",
         [](Script& s) {
             s.fileOpens = false;
             s.fileFailure = {FailureArea::File, UsbError::None,
                              "opening db.dfu: at byte 277: the element runs past the target"};
         },
         Step::Check, FailureKind::File,
         "opening db.dfu: at byte 277: the element runs past the target"},
        {"no data for the alternate setting", [](Script& s) { s.targets = {0}; }, Step::Check,
         FailureKind::FileMismatch, "db.dfu: it holds no data for alternate setting 1"},
        {"data that does not fit the memory",
         [](Script& s) {
             s.filterWorks = false;
             s.filterFailure = {FailureArea::File, UsbError::None,
                                "preparing the image for erasing: the file does not fit the "
                                "device: 0x9FFFFFF0 lies outside"};
         },
         Step::Check, FailureKind::FileMismatch,
         "db.dfu: preparing the image for erasing: the file does not fit the device: 0x9FFFFFF0 "
         "lies outside"},
        {"an alternate setting the device lacks", [](Script& s) { s.mappingCount = 1; },
         Step::Check, FailureKind::Device,
         "the device USB-BUS1-PORT2-IF0 has no alternate setting 1 (it reports 1)"},
        {"a file that does not fit the device",
         launchFails(FailureArea::File, UsbError::None,
                     launching + "the file does not fit the device: 0x9FFFFFF0 lies outside"),
         Step::Load, FailureKind::FileMismatch,
         launching + "the file does not fit the device: 0x9FFFFFF0 lies outside"},
        {"the device is gone at the launch",
         launchFails(FailureArea::Device, UsbError::NoDevice,
                     launching + "the device is not attached"),
         Step::Load, FailureKind::DeviceGone, launching + "the device is not attached"},
        {"the interface is held at the launch",
         launchFails(
             FailureArea::Device, UsbError::Busy,
             launching + "the interface could not be claimed: another program holds the device"),
         Step::Load, FailureKind::HeldByAnotherProgram,
         launching + "the interface could not be claimed: another program holds the device"},
        {"a file that does not fit the memory it is compared with",
         [](Script& s) {
             s.filterWorks = false;
             s.filterFailure = {FailureArea::File, UsbError::None,
                                "the file does not fit the device: 0x9FFFFFF0 lies outside"};
         },
         Step::Compare, FailureKind::FileMismatch,
         "db.dfu: the file does not fit the device: 0x9FFFFFF0 lies outside"},
        {"the device is gone during the comparison",
         [](Script& s) {
             s.compareWorks = false;
             s.compareFailure = {FailureArea::Device, UsbError::NoDevice,
                                 "comparing with USB-BUS1-PORT2-IF0: reading the sector at "
                                 "0x90000000: no answer; the device is no longer attached"};
         },
         Step::Compare, FailureKind::DeviceGone,
         "comparing with USB-BUS1-PORT2-IF0: reading the sector at 0x90000000: no answer; the "
         "device is no longer attached"},
        {"the device fails the comparison",
         [](Script& s) {
             s.compareWorks = false;
             s.compareFailure = {FailureArea::Device, UsbError::Other,
                                 "comparing with USB-BUS1-PORT2-IF0: making the device ready: "
                                 "the device stayed in dfuERROR"};
         },
         Step::Compare, FailureKind::Device,
         "comparing with USB-BUS1-PORT2-IF0: making the device ready: the device stayed in "
         "dfuERROR"},
        {"the device is gone at the write",
         [](Script& s) {
             s.writeLaunchWorks = false;
             s.launchFailure = {FailureArea::Device, UsbError::NoDevice,
                                "launching the write on USB-BUS1-PORT2-IF0: the device is gone"};
         },
         Step::Write, FailureKind::DeviceGone,
         "launching the write on USB-BUS1-PORT2-IF0: the device is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stuapi = std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed));
        attach(withTargets({1}, c.change));
        int result = 1;
        switch (c.step) {
            case Step::Hold:
                result = stuapi->HoldDevice();
                break;
            case Step::Check:
                result = stuapi->CheckFile("db.dfu", 1);
                break;
            case Step::Load:
                ASSERT_EQ(stuapi->CheckFile("db.dfu", 1), 1);
                result = stuapi->LoadAndLaunch("db.dfu", 1);
                break;
            case Step::Write:
                ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
                result = stuapi->LaunchWrite();
                break;
            case Step::Compare: {
                dfuse::ImageComparison comparison;
                result = stuapi->CompareFile("db.dfu", 1, {}, comparison);
                break;
            }
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(stuapi->lastFailure().kind, c.kind);
        EXPECT_EQ(stuapi->lastFailure().cause, c.cause);
        stuapi.reset();
    }
}

TEST_F(StuapiFixture, ASwitchWithoutAWriteImageSaysSo) {
    attach(withTargets({1}));
    ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
    ASSERT_EQ(stuapi->LaunchWrite(), 1);
    EXPECT_EQ(stuapi->LaunchWrite(), 0);
    EXPECT_EQ(stuapi->lastFailure().kind, update::FailureKind::Device);
    EXPECT_EQ(stuapi->lastFailure().cause, "no image is kept ready for the write");
}

TEST_F(StuapiFixture, AnOperationsFailureComesOnlyOnceItHasEndedShort) {
    struct Case {
        const char* name;
        dfuse::OperationOutcome outcome;
        std::optional<std::string> failure;
    };
    const std::string cause = "erasing the sector at 0x90000000: the device reported errERASE";
    const std::vector<Case> cases = {
        {"running", {true, false, false, {}}, std::nullopt},
        {"succeeded", {false, true, false, {}}, std::nullopt},
        {"stopped", {false, false, true, {}}, std::nullopt},
        {"failed", {false, false, false, cause}, cause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stuapi = std::make_unique<STUAPI>(std::make_unique<ListedInterfaces>(listed));
        attach(withTargets({1}, [&](fake_dfuse::Script& s) { s.outcome = c.outcome; }));
        EXPECT_EQ(stuapi->OperationFailure(), std::nullopt);
        ASSERT_EQ(stuapi->LoadAndLaunch("db.dfu", 1), 1);
        EXPECT_EQ(stuapi->OperationFailure(), c.failure);
        stuapi->StopOperation();
        EXPECT_EQ(stuapi->OperationFailure(), std::nullopt);
        stuapi.reset();
    }
}

}  // namespace
