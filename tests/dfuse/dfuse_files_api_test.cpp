// The STDFUFILES_... calls as the update program uses them: handles that fail
// cleanly when unknown or stale, images that outlive their file, duplicates,
// and the plans that filtering leaves for the operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "dfuse/dfuse.h"
#include "dfuse/last_failure.h"
#include "dfuse/memory_layout.h"
#include "dfuse/operation_plan.h"
#include "dfuse/session.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

// The layout gives a base address, then runs of count*size: four sectors of 16 KiB, one of 64 KiB
// and seven of 128 KiB, 1 MiB in all. The second sector therefore starts at 0x08004000, which the
// erase plan below is checked against.
constexpr std::string_view kFlash = "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg";
// 256 sectors of 64 KiB make 16 MiB, so this memory ends just before 0x91000000.
constexpr std::string_view kSpiFlash = "@SPI Flash  /0x90000000/256*064Kg";

// Each test gets its own directory and files, but the handles live in the session that
// defaultSession() returns, which the STDFUFILES_ calls share with every test in the process.
// Tests therefore should not count on particular handle values.
class DfuseFilesApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        goodPath_ = directory_.write("good.dfu", testing::bytesOf(samples_.twoTargetFile()));
        std::vector<std::uint8_t> damaged = testing::bytesOf(samples_.twoTargetFile());
        // Flipping one bit leaves the length and layout size alone but always changes the CRC. The
        // sample file must stay longer than 700 bytes, since this index is not checked.
        damaged[700] ^= 1;
        damagedPath_ = directory_.write("damaged.dfu", damaged);
    }

    // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. If
    // opening fails the test goes on with whatever handle the call left. The null pointers also
    // show that a caller may leave out the ids.
    DfuFileHandle openGood() {
        DfuFileHandle file = 0;
        std::uint8_t count = 0;
        EXPECT_EQ(STDFUFILES_OpenExistingDFUFile(goodPath_.c_str(), &file, nullptr, nullptr,
                                                 nullptr, &count),
                  DfuSuccess);
        EXPECT_EQ(count, 2);
        return file;
    }

    // The index is the target's place in the file, from zero, not its alternate setting. The
    // caller owns the handle and must give it to STDFUFILES_DestroyImage.
    DfuImageHandle readImage(DfuFileHandle file, std::uint32_t index) {
        DfuImageHandle image = 0;
        EXPECT_EQ(STDFUFILES_ReadImageFromDFUFile(file, index, &image), DfuSuccess);
        EXPECT_NE(image, 0u);
        return image;
    }

    testing::SampleImages samples_;
    testing::TemporaryDirectory directory_;
    std::filesystem::path goodPath_;
    std::filesystem::path damagedPath_;
};

// In the sample file, target 0 has alternate setting 0 and target 1 has alternate setting 1. The
// other tests lean on this when they pair image 0 with kFlash and image 1 with kSpiFlash.
TEST_F(DfuseFilesApiTest, OpensAGoodFileAndGivesItsIdsAndImages) {
    DfuFileHandle file = 0;
    std::uint16_t vendor = 0, product = 0, device = 0;
    std::uint8_t count = 0;
    ASSERT_EQ(STDFUFILES_OpenExistingDFUFile(goodPath_.c_str(), &file, &vendor, &product, &device,
                                             &count),
              DfuSuccess);
    EXPECT_NE(file, 0u);
    EXPECT_EQ(vendor, 0x0483);
    EXPECT_EQ(product, 0xDF11);
    EXPECT_EQ(device, 0x2200);
    EXPECT_EQ(count, 2);

    std::uint8_t alternates[2] = {};
    for (std::uint32_t index = 0; index < 2; ++index) {
        DfuImageHandle image = readImage(file, index);
        EXPECT_EQ(STDFUFILES_GetImageAlternate(image, &alternates[index]), DfuSuccess);
        EXPECT_EQ(STDFUFILES_DestroyImage(&image), DfuSuccess);
    }
    EXPECT_EQ(alternates[0], 0);
    EXPECT_EQ(alternates[1], 1);
    DfuImageHandle image = 0;
    // Index 2 is the first one past the end of a file of two targets.
    EXPECT_NE(STDFUFILES_ReadImageFromDFUFile(file, 2, &image), DfuSuccess);
    EXPECT_EQ(STDFUFILES_CloseDFUFile(file), DfuSuccess);
}

TEST_F(DfuseFilesApiTest, RefusesFilesThatAreMissingDamagedOrNotNamed) {
    DfuFileHandle file = 0;
    std::uint8_t count = 0;
    const std::string missing = (directory_.path() / "missing.dfu").string();
    // The cast gives the null the same type as the other entries, which the braced list needs to
    // deduce one. The string `missing` is a named variable so that its characters live as long as
    // the loop.
    for (const char* path : {damagedPath_.c_str(), missing.c_str(), directory_.path().c_str(),
                             static_cast<const char*>(nullptr)}) {
        // Set again for each path, so that the zero expected below proves that this very call
        // cleared the handle.
        file = 0xDEAD;
        EXPECT_NE(STDFUFILES_OpenExistingDFUFile(path, &file, nullptr, nullptr, nullptr, &count),
                  DfuSuccess)
            << (path ? path : "null path");
        EXPECT_EQ(file, 0u);
    }
    // Without a place to put the handle the file could never be closed, so even a good file must
    // be refused.
    EXPECT_NE(STDFUFILES_OpenExistingDFUFile(goodPath_.c_str(), nullptr, nullptr, nullptr, nullptr,
                                             &count),
              DfuSuccess);
}

TEST_F(DfuseFilesApiTest, UnknownStaleAndWrongKindHandlesFailWithoutHarm) {
    const DfuFileHandle file = openGood();
    DfuImageHandle image = readImage(file, 0);
    // Kept aside because a successful destroy sets the caller's handle to 0, and the old number
    // would be lost.
    const DfuImageHandle staleImage = image;
    ASSERT_EQ(STDFUFILES_DestroyImage(&image), DfuSuccess);
    EXPECT_EQ(image, 0u);
    ASSERT_EQ(STDFUFILES_CloseDFUFile(file), DfuSuccess);

    const MappingElement memory = parseMemoryLayout(0, kFlash, 2048);
    std::uint8_t alternate = 0;
    DfuImageHandle out = 0xDEAD;
    // Four kinds of bad handle: the null one, an image already destroyed, a file handle that is
    // closed and also of the wrong kind for the image calls, and a number that was not given out
    // here.
    for (const DfuImageHandle bad : {0u, staleImage, file, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(STDFUFILES_GetImageAlternate(bad, &alternate), DfuSuccess);
        EXPECT_NE(STDFUFILES_DuplicateImage(bad, &out), DfuSuccess);
        EXPECT_EQ(out, 0u);
        EXPECT_NE(STDFUFILES_FilterImageForOperation(bad, &memory, OperationErase, 0), DfuSuccess);
        // The call takes a pointer so that it can clear the handle, and `bad` is const, so it gets
        // a copy.
        DfuImageHandle copy = bad;
        EXPECT_NE(STDFUFILES_DestroyImage(&copy), DfuSuccess);
        EXPECT_NE(STDFUFILES_ReadImageFromDFUFile(bad, 0, &out), DfuSuccess);
        EXPECT_NE(STDFUFILES_CloseDFUFile(bad), DfuSuccess);
        EXPECT_FALSE(defaultSession().operationPlanFor(bad, OperationErase).plan);
    }
    EXPECT_EQ(out, 0u);
    EXPECT_NE(STDFUFILES_DestroyImage(nullptr), DfuSuccess);
}

// Each owner is released before the next one is used: the file before its image is duplicated,
// then the image before its duplicate is filtered. This fails if an image or a duplicate merely
// borrows its bytes from what it came from.
TEST_F(DfuseFilesApiTest, ImagesAndDuplicatesOutliveTheFileAndEachOther) {
    const DfuFileHandle file = openGood();
    DfuImageHandle image = readImage(file, 1);
    ASSERT_EQ(STDFUFILES_CloseDFUFile(file), DfuSuccess);

    DfuImageHandle copy = 0;
    ASSERT_EQ(STDFUFILES_DuplicateImage(image, &copy), DfuSuccess);
    EXPECT_NE(copy, image);
    ASSERT_EQ(STDFUFILES_DestroyImage(&image), DfuSuccess);

    std::uint8_t alternate = 0;
    ASSERT_EQ(STDFUFILES_GetImageAlternate(copy, &alternate), DfuSuccess);
    EXPECT_EQ(alternate, 1);
    const MappingElement memory = parseMemoryLayout(1, kSpiFlash, 4096);
    ASSERT_EQ(STDFUFILES_FilterImageForOperation(copy, &memory, OperationUpgrade, 0), DfuSuccess);
    const PlanResult result = defaultSession().operationPlanFor(copy, OperationUpgrade);
    ASSERT_TRUE(result.plan) << result.error;
    ASSERT_EQ(result.plan->blocks.size(), 1u);
    EXPECT_EQ(result.plan->blocks[0].address, 0x90000000u);
    // The expected bytes come from a newly made sample file, not from the session, so the
    // comparison does not rest on the data under test. It needs twoTargetFile() to give the same
    // bytes at every call.
    const DfuseElement original = samples_.twoTargetFile().images[1].elements[0];
    EXPECT_TRUE(std::ranges::equal(result.plan->blocks[0].bytes, original.bytes));

    // The plan keeps the bytes it points into after its image is gone.
    ASSERT_EQ(STDFUFILES_DestroyImage(&copy), DfuSuccess);
    EXPECT_TRUE(std::ranges::equal(result.plan->blocks[0].bytes, original.bytes));
    EXPECT_FALSE(defaultSession().operationPlanFor(copy, OperationUpgrade).plan);
}

// The duplicate is made before either image is filtered, then one handle is prepared for erasing
// and the other for writing. Filtering belongs to one handle and one operation, so preparing one
// must not prepare the other.
TEST_F(DfuseFilesApiTest, PlansFollowTheProgramsLaunchOrder) {
    const DfuFileHandle file = openGood();
    DfuImageHandle chosen = readImage(file, 0);
    STDFUFILES_CloseDFUFile(file);
    DfuImageHandle upgrade = 0;
    ASSERT_EQ(STDFUFILES_DuplicateImage(chosen, &upgrade), DfuSuccess);
    const MappingElement memory = parseMemoryLayout(0, kFlash, 2048);

    // Asked before any filtering, the session gives no plan but an error that says what is
    // lacking.
    EXPECT_NE(defaultSession()
                  .operationPlanFor(upgrade, OperationUpgrade)
                  .error.find("not prepared for writing"),
              std::string::npos);
    ASSERT_EQ(STDFUFILES_FilterImageForOperation(upgrade, &memory, OperationUpgrade, 0),
              DfuSuccess);
    ASSERT_EQ(STDFUFILES_FilterImageForOperation(chosen, &memory, OperationErase, 0), DfuSuccess);

    const PlanResult erase = defaultSession().operationPlanFor(chosen, OperationErase);
    ASSERT_TRUE(erase.plan) << erase.error;
    // The data of target 0 lies in the first two 16 KiB sectors, so those two are erased and no
    // others: 0x08000000 + 0x4000 = 0x08004000.
    ASSERT_EQ(erase.plan->sectors.size(), 2u);
    EXPECT_EQ(erase.plan->sectors[0].address, 0x08000000u);
    EXPECT_EQ(erase.plan->sectors[1].address, 0x08004000u);
    EXPECT_FALSE(defaultSession()
                     .operationPlanFor(chosen, OperationUpgrade)
                     .plan);  // filtered for erase only
    const PlanResult write = defaultSession().operationPlanFor(upgrade, OperationUpgrade);
    ASSERT_TRUE(write.plan) << write.error;
    EXPECT_EQ(write.plan->blocks.size(), 2u);
    // 7 stands for an operation that is neither OperationErase nor OperationUpgrade; both the plan
    // and the filter must refuse it.
    EXPECT_FALSE(defaultSession().operationPlanFor(upgrade, 7).plan);
    EXPECT_NE(STDFUFILES_FilterImageForOperation(chosen, &memory, 7, 0), DfuSuccess);
    EXPECT_NE(STDFUFILES_FilterImageForOperation(chosen, nullptr, OperationErase, 0), DfuSuccess);

    STDFUFILES_DestroyImage(&chosen);
    STDFUFILES_DestroyImage(&upgrade);
}

// A failed filter marks the image for good: the mark overrides a plan it already had and outlasts
// a later filter that succeeds. Only a new handle, made by duplicating or reading, is free of it.
TEST_F(DfuseFilesApiTest, AFileThatDoesNotFitMarksItsImagesAndGetsNoPlan) {
    const DfuFileHandle file = openGood();
    DfuImageHandle chosen = readImage(file, 1);  // meant for the SPI flash
    STDFUFILES_CloseDFUFile(file);
    DfuImageHandle upgrade = 0;
    ASSERT_EQ(STDFUFILES_DuplicateImage(chosen, &upgrade), DfuSuccess);

    const MappingElement spi = parseMemoryLayout(1, kSpiFlash, 2048);
    ASSERT_EQ(STDFUFILES_FilterImageForOperation(chosen, &spi, OperationErase, 0), DfuSuccess);
    // Shows that the image had a usable plan, so its absence further down comes from the failed
    // filter alone.
    ASSERT_TRUE(defaultSession().operationPlanFor(chosen, OperationErase).plan);

    // Filtered for a memory it does not fit, the image stays refused.
    const MappingElement small = parseMemoryLayout(1, "@SPI Flash /0x90000000/1*512Bg", 2048);
    // The small layout is one sector of 512 bytes, 0x90000000 to 0x900001FF, so the first byte
    // outside is 0x90000200, the address the error must name.
    EXPECT_NE(STDFUFILES_FilterImageForOperation(upgrade, &small, OperationUpgrade, 0), DfuSuccess);
    EXPECT_NE(STDFUFILES_FilterImageForOperation(chosen, &small, OperationErase, 0), DfuSuccess);
    // The call itself reports success, as the image fits this memory. The refusal appears only
    // when a plan is asked for, so a caller can't take this result alone as leave to go on.
    EXPECT_EQ(STDFUFILES_FilterImageForOperation(chosen, &spi, OperationErase, 0), DfuSuccess);
    // All four pairs are tried, although `chosen` was filtered only for erasing and `upgrade` only
    // for writing. Each must give the misfit as its reason, not that it was not prepared, so the
    // mark holds for the image whatever the operation.
    for (const DfuImageHandle image : {chosen, upgrade}) {
        for (const std::uint32_t operation : {OperationErase, OperationUpgrade}) {
            const PlanResult result = defaultSession().operationPlanFor(image, operation);
            EXPECT_FALSE(result.plan);
            EXPECT_NE(result.error.find("does not fit the device"), std::string::npos)
                << result.error;
            EXPECT_NE(result.error.find("byte 0x90000200 lies outside"), std::string::npos)
                << result.error;
        }
    }
    // A fresh duplicate of a marked image starts unmarked, like a fresh read.
    DfuImageHandle fresh = 0;
    ASSERT_EQ(STDFUFILES_DuplicateImage(chosen, &fresh), DfuSuccess);
    ASSERT_EQ(STDFUFILES_FilterImageForOperation(fresh, &spi, OperationErase, 0), DfuSuccess);
    EXPECT_TRUE(defaultSession().operationPlanFor(fresh, OperationErase).plan);

    for (DfuImageHandle* image : {&chosen, &upgrade, &fresh}) {
        STDFUFILES_DestroyImage(image);
    }
}

// Four threads run 50 rounds each, 200 in all, through the whole life of a file and its images in
// the one default session. The layout is shared too, but only read.
TEST_F(DfuseFilesApiTest, ManyThreadsShareTheTablesSafely) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    const MappingElement memory = parseMemoryLayout(0, kFlash, 2048);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                DfuFileHandle file = 0;
                std::uint8_t count = 0;
                DfuImageHandle image = 0;
                DfuImageHandle copy = 0;
                // One chain, in which each call needs the handle made before it. The && stops at
                // the first failure, so a bad round skips the rest, its destroy calls included,
                // and adds one to the count.
                bool ok =
                    STDFUFILES_OpenExistingDFUFile(goodPath_.c_str(), &file, nullptr, nullptr,
                                                   nullptr, &count) == DfuSuccess &&
                    STDFUFILES_ReadImageFromDFUFile(file, 0, &image) == DfuSuccess &&
                    STDFUFILES_CloseDFUFile(file) == DfuSuccess &&
                    STDFUFILES_DuplicateImage(image, &copy) == DfuSuccess &&
                    STDFUFILES_FilterImageForOperation(copy, &memory, OperationUpgrade, 0) ==
                        DfuSuccess &&
                    defaultSession().operationPlanFor(copy, OperationUpgrade).plan != nullptr &&
                    STDFUFILES_DestroyImage(&image) == DfuSuccess &&
                    STDFUFILES_DestroyImage(&copy) == DfuSuccess &&
                    // Another thread's handles may be gone by now; asking must be harmless.
                    STDFUFILES_DestroyImage(&copy) != DfuSuccess;
                if (!ok) {
                    ++failures;
                }
            }
        });
    }
    // The threads hold references to locals of this test, so they must be joined before it
    // returns, and before the count is read for its final value.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// What a file holds for one memory is every target of its alternate
// setting, joined in file order; a file whose targets for it overlap, hold
// nothing, or are not there at all is refused with the file at fault. An
// empty element covers no address: it neither overlaps nor hides an overlap.
TEST_F(DfuseFilesApiTest, TheImageOfAnAlternateSettingJoinsAllItsTargets) {
    // Either `fault` is set, and must equal the whole recorded cause, or `elements` lists the
    // address and size of each block expected in the plan. Empty elements are left out of that
    // list.
    struct Case {
        const char* name;
        std::vector<DfuseImage> targets;
        std::uint8_t alternate;
        std::vector<std::pair<std::uint32_t, std::size_t>> elements;  // the joined image's
        std::string fault;  // empty when the image is made
    };
    // Elements overlap only when they share a byte. 64 bytes at 0x90000000 end at 0x90000040, so
    // one starting there is accepted and one at 0x90000020 is refused; 17 bytes at 0x08000000
    // reach one byte into 0x08000010. The message names the element with the higher address first,
    // whatever the file order, and numbers elements by their place in the target, empty ones
    // included.
    const std::vector<Case> cases{
        {"one target",
         {samples_.image(1, "", {samples_.element(0x90000000, 64)})},
         1,
         {{0x90000000, 64}},
         {}},
        {"two targets for it, with another's between them",
         {samples_.image(1, "first half", {samples_.element(0x90000000, 64, 1)}),
          samples_.image(0, "", {samples_.element(0x08000000, 16, 2)}),
          samples_.image(
              1, "", {samples_.element(0x90010000, 32, 3), samples_.element(0x90000040, 8, 4)})},
         1,
         {{0x90000000, 64}, {0x90010000, 32}, {0x90000040, 8}},
         {}},
        {"targets that overlap",
         {samples_.image(1, "", {samples_.element(0x90000000, 64, 1)}),
          samples_.image(1, "", {samples_.element(0x90000020, 16, 2)})},
         1,
         {},
         "element 0 of target 1 (16 bytes at 0x90000020) overlaps element 0 of target 0 (64 bytes "
         "at 0x90000000)"},
        {"elements of one target that overlap",
         {samples_.image(
             0, "", {samples_.element(0x08000010, 16, 1), samples_.element(0x08000000, 17, 2)})},
         0,
         {},
         "element 0 of target 0 (16 bytes at 0x08000010) overlaps element 1 of target 0 (17 bytes "
         "at 0x08000000)"},
        {"an empty element between two that overlap",
         {samples_.image(1, "",
                         {samples_.element(0x90000000, 256, 1), samples_.element(0x90000010, 0),
                          samples_.element(0x90000020, 16, 2)})},
         1,
         {},
         "element 2 of target 0 (16 bytes at 0x90000020) overlaps element 0 of target 0 (256 "
         "bytes at 0x90000000)"},
        {"an empty element inside another's bytes",
         {samples_.image(1, "",
                         {samples_.element(0x90000000, 256, 1), samples_.element(0x90000010, 0)})},
         1,
         {{0x90000000, 256}},
         {}},
        {"empty elements only, beside another memory's data",
         {samples_.image(0, "", {samples_.element(0x08000000, 16)}),
          samples_.image(1, "",
                         {samples_.element(0x90000000, 0), samples_.element(0x90001000, 0)})},
         1,
         {},
         "its data for alternate setting 1 holds no byte"},
        {"no target for it",
         {samples_.image(0, "", {samples_.element(0x08000000, 16)})},
         1,
         {},
         "it holds no data for alternate setting 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = directory_.write(
            "joined.dfu", testing::bytesOf(DfuseFile{0x0483, 0xDF11, 0x2200, c.targets}));
        DfuFileHandle file = 0;
        // The file opens well even in the cases that end in a fault: overlaps and missing data are
        // judged only when the image of one alternate setting is asked for.
        ASSERT_EQ(
            STDFUFILES_OpenExistingDFUFile(path.c_str(), &file, nullptr, nullptr, nullptr, nullptr),
            DfuSuccess);
        DfuImageHandle image = 0;
        const DfuCode read = defaultSession().readAlternateImage(file, c.alternate, &image);
        // Closed before the outcome is looked at, so that both branches release the file. The
        // checks on lastFailure() below therefore also need a successful close to leave the
        // recorded failure as it was.
        EXPECT_EQ(STDFUFILES_CloseDFUFile(file), DfuSuccess);
        if (!c.fault.empty()) {
            EXPECT_NE(read, DfuSuccess);
            EXPECT_EQ(image, 0u);
            EXPECT_EQ(lastFailure().area, FailureArea::File);
            EXPECT_EQ(lastFailure().cause, c.fault);
            // A refused read gives handle 0, so there is no image to filter or destroy.
            continue;
        }
        ASSERT_EQ(read, DfuSuccess) << lastFailure().cause;
        // Starts at a value that no case uses, so a call that wrote nothing would not pass for a
        // match.
        std::uint8_t alternate = 0xFF;
        EXPECT_EQ(STDFUFILES_GetImageAlternate(image, &alternate), DfuSuccess);
        EXPECT_EQ(alternate, c.alternate);
        // The plan of the write holds every element, in file order.
        const MappingElement memory =
            parseMemoryLayout(c.alternate, c.alternate == 0 ? kFlash : kSpiFlash, 2048);
        ASSERT_EQ(STDFUFILES_FilterImageForOperation(image, &memory, OperationUpgrade, 0),
                  DfuSuccess);
        const PlanResult plan = defaultSession().operationPlanFor(image, OperationUpgrade);
        ASSERT_TRUE(plan.plan) << plan.error;
        std::vector<std::pair<std::uint32_t, std::size_t>> blocks;
        for (const BlockToWrite& block : plan.plan->blocks) {
            blocks.emplace_back(block.address, block.bytes.size());
        }
        // Compares order as well as content: in the case of two targets, 0x90010000 must come
        // before 0x90000040, so joining may not sort the elements by address.
        EXPECT_EQ(blocks, c.elements);
        EXPECT_EQ(STDFUFILES_DestroyImage(&image), DfuSuccess);
    }
}

}  // namespace
}  // namespace dfuse
