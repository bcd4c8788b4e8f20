// Filtering an image for one memory of the device: which sectors an erase
// covers, how the write is cut, and which images must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dfuse/image_filter.h"
#include "dfuse/memory_layout.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

// Checks planOperation, which takes an image, the contents of a parsed memory layout and an
// operation, and returns either a plan or an error. Two tables drive most of it: one lists the
// sectors that must be erased, the other images that must be refused and words the error must
// hold. Both are run for erasing and for upgrading, since the two must agree. Separate tests cover
// how data is cut into transfer blocks and what a transfer size of 0 means.
constexpr std::string_view kStm32F4Flash =
    "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg";

using Sectors = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Reduces the plan's sectors to address and size pairs, so that a whole list can be compared at
// once, order included.
Sectors sectorsOf(const OperationPlan& plan) {
    Sectors sectors;
    for (const SectorToErase& sector : plan.sectors) {
        sectors.emplace_back(sector.address, sector.size);
    }
    return sectors;
}

struct ElementAt {
    std::uint32_t address;
    std::size_t size;
};

// The sectors are the full expected result: in address order, each one once, whatever the order of
// the elements.
struct EraseCase {
    std::string name;
    std::string_view layout;
    std::vector<ElementAt> elements;
    Sectors sectors;
};

void PrintTo(const EraseCase& erase, std::ostream* out) {
    *out << erase.name;
}

// Expected sectors follow from the first and last byte of each element. For example, 0x200 bytes
// at 0x08003F00 end at 0x080040FF, so they touch the sector at 0x08000000 and the one at
// 0x08004000. In the case with mixed access the element spans two sectors of 1 KiB, but only the
// second can be erased, so the first is missing from the list without making the image a misfit.
const EraseCase kEraseCases[] = {
    {"OneByteInFirstSector", kStm32F4Flash, {{0x08000000, 1}}, {{0x08000000, 0x4000}}},
    {"AcrossASectorBoundary",
     kStm32F4Flash,
     {{0x08003F00, 0x200}},
     {{0x08000000, 0x4000}, {0x08004000, 0x4000}}},
    {"AcrossAGroupBoundary",
     kStm32F4Flash,
     {{0x0800FF00, 0x200}},
     {{0x0800C000, 0x4000}, {0x08010000, 0x10000}}},
    {"OutOfOrderAndSharingSectors",
     kStm32F4Flash,
     {{0x08040010, 16}, {0x08000100, 16}, {0x08040000, 16}, {0x08000000, 16}},
     {{0x08000000, 0x4000}, {0x08040000, 0x20000}}},
    {"UpToTheLastByte", kStm32F4Flash, {{0x080FFF00, 0x100}}, {{0x080E0000, 0x20000}}},
    {"WholeMemory",
     "@Small /0x20000000/2*1Kg",
     {{0x20000000, 2048}},
     {{0x20000000, 1024}, {0x20000400, 1024}}},
    {"EmptyElementTouchesNothing", kStm32F4Flash, {{0x08000000, 0}}, {}},
    {"WriteableButNotErasableIsLeftOut",
     "@Mixed /0x08000000/1*1Ke,1*1Kg",
     {{0x08000000, 2048}},
     {{0x08000400, 1024}}},
    {"SeveralSegments",
     "@Two /0x08000000/1*1Kg/0x20000000/1*1Kg",
     {{0x20000000, 1}, {0x08000000, 1}},
     {{0x08000000, 1024}, {0x20000000, 1024}}},
};

class EraseFilterTest : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseFilterTest, ErasesEachTouchedErasableSectorOnceInOrder) {
    testing::SampleImages samples;
    std::vector<DfuseElement> elements;
    for (const ElementAt& at : GetParam().elements) {
        elements.push_back(samples.element(at.address, at.size));
    }
    // Held by a shared pointer because the plan keeps a reference to the same image, which the
    // last check in the loop compares by pointer.
    const auto image =
        std::make_shared<const DfuseImage>(samples.image(0, "", std::move(elements)));
    const auto memory = contentsOf(parseMemoryLayout(0, GetParam().layout, 1024));

    for (const std::uint32_t operation : {OperationErase, OperationUpgrade}) {
        const PlanResult result = planOperation(image, memory, operation);
        ASSERT_TRUE(result.plan) << result.error;
        EXPECT_EQ(result.plan->operation, operation);
        EXPECT_EQ(sectorsOf(*result.plan), GetParam().sectors);
        EXPECT_EQ(result.plan->image, image);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseFilterTest, ::testing::ValuesIn(kEraseCases),
                         [](const auto& info) { return info.param.name; });

// The error only has to contain wordsInError, so the rest of the message can change freely. Where
// an address is given, it is that of the first byte that cannot be placed.
struct MisfitCase {
    std::string name;
    std::string_view layout;
    std::uint8_t memoryAlternate;
    std::uint16_t transferSize;
    ElementAt element;
    std::string wordsInError;
};

void PrintTo(const MisfitCase& misfit, std::ostream* out) {
    *out << misfit.name;
}

// The address in the error is worked out from the layout. 0x101 bytes at 0x080FFF00 reach
// 0x08100000, one past the end. 0x200 bytes at 0xFFFFFF00 pass 4 GiB, so the sum needs more than
// 32 bits; cut to 32 it would wrap to 0 and hide the overrun. With two segments, the byte at
// 0x08000400 falls into the gap between them although the memory goes on at 0x08000800.
const MisfitCase kMisfits[] = {
    {"BeforeTheMemory", kStm32F4Flash, 0, 2048, {0x07FFFFFF, 2}, "byte 0x07FFFFFF lies outside"},
    {"OneByteBeyondTheEnd",
     kStm32F4Flash,
     0,
     2048,
     {0x080FFF00, 0x101},
     "byte 0x08100000 lies outside"},
    {"PastFourGiB", "@Top /0xFFFFF000/1*4Kg", 0, 2048, {0xFFFFFF00, 0x200}, "byte 0x100000000"},
    {"InAGapBetweenSegments",
     "@Two /0x08000000/1*1Kg/0x08000800/1*1Kg",
     0,
     2048,
     {0x08000300, 0x200},
     "byte 0x08000400 lies outside"},
    {"ReadOnlySector",
     "@Flash /0x08000000/1*1Ka,1*1Kg",
     0,
     2048,
     {0x08000000, 1},
     "cannot be written"},
    {"ErasableOnlySector",
     "@Flash /0x08000000/1*1Kg,1*1Kb",
     0,
     2048,
     {0x080003FF, 2},
     "0x08000400"},
    {"MalformedLayout", "@Flash /0x08000000/1*1Kz", 0, 2048, {0x08000000, 1}, "lies outside"},
    {"OtherAlternateSetting", kStm32F4Flash, 1, 2048, {0x08000000, 1}, "alternate setting 0"},
};

class MisfitFilterTest : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(MisfitFilterTest, RefusesBothOperationsWithPlainWords) {
    testing::SampleImages samples;
    const MisfitCase& misfit = GetParam();
    const auto image = std::make_shared<const DfuseImage>(
        samples.image(0, "", {samples.element(misfit.element.address, misfit.element.size)}));
    const auto memory =
        contentsOf(parseMemoryLayout(misfit.memoryAlternate, misfit.layout, misfit.transferSize));
    for (const std::uint32_t operation : {OperationErase, OperationUpgrade}) {
        const PlanResult result = planOperation(image, memory, operation);
        EXPECT_FALSE(result.plan);
        EXPECT_NE(result.error.find(misfit.wordsInError), std::string::npos) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MisfitFilterTest, ::testing::ValuesIn(kMisfits),
                         [](const auto& info) { return info.param.name; });

TEST(UpgradeFilterTest, BothPlansCutEveryElementIntoTransferSizeBlocksInFileOrder) {
    testing::SampleImages samples;
    // 5000 bytes make two blocks of 2048 and a rest of 904, at 0x08008000, 0x08008800 and
    // 0x08009000. The empty element adds no block, and the small one gets its own, so four are
    // expected. Blocks keep the order of the file while sectors are sorted by address, which is
    // why the small element comes last in one list and first in the other.
    const DfuseElement big = samples.element(0x08008000, 5000, 7);
    const DfuseElement empty = samples.element(0x08000000, 0);
    const DfuseElement small = samples.element(0x08000000, 10, 9);
    const auto image =
        std::make_shared<const DfuseImage>(samples.image(0, "", {big, empty, small}));
    const auto memory = contentsOf(parseMemoryLayout(0, kStm32F4Flash, 2048));

    for (const std::uint32_t operation : {OperationErase, OperationUpgrade}) {
        const PlanResult result = planOperation(image, memory, operation);
        ASSERT_TRUE(result.plan) << result.error;
        const OperationPlan& plan = *result.plan;
        EXPECT_EQ(plan.operation, operation);
        EXPECT_EQ(plan.transferSize, 2048);
        EXPECT_EQ(sectorsOf(plan), (Sectors{{0x08000000, 0x4000}, {0x08008000, 0x4000}}));
        ASSERT_EQ(plan.blocks.size(), 4u);
        const std::vector<std::pair<std::uint32_t, std::size_t>> expected = {
            {0x08008000, 2048}, {0x08008800, 2048}, {0x08009000, 904}, {0x08000000, 10}};
        // Joining the blocks again must give the elements' bytes back, which shows that nothing is
        // lost, repeated or swapped at the cuts.
        std::vector<std::uint8_t> written;
        for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
            EXPECT_EQ(plan.blocks[i].address, expected[i].first) << "block " << i;
            EXPECT_EQ(plan.blocks[i].bytes.size(), expected[i].second) << "block " << i;
            written.insert(written.end(), plan.blocks[i].bytes.begin(), plan.blocks[i].bytes.end());
        }
        std::vector<std::uint8_t> wanted(big.bytes.begin(), big.bytes.end());
        wanted.insert(wanted.end(), small.bytes.begin(), small.bytes.end());
        EXPECT_EQ(written, wanted);
    }
}

TEST(UpgradeFilterTest, RefusesAMemoryWithoutTransferSize) {
    testing::SampleImages samples;
    const auto image =
        std::make_shared<const DfuseImage>(samples.image(0, "", {samples.element(0x08000000, 1)}));
    // A transfer size of 0 leaves no way to cut the data into blocks, so writing is refused.
    // Erasing needs only the sectors, so it still gets a plan, with an empty block list.
    const auto memory = contentsOf(parseMemoryLayout(0, kStm32F4Flash, 0));
    const PlanResult result = planOperation(image, memory, OperationUpgrade);
    EXPECT_FALSE(result.plan);
    EXPECT_NE(result.error.find("no transfer size"), std::string::npos) << result.error;
    const PlanResult erase = planOperation(image, memory, OperationErase);
    ASSERT_TRUE(erase.plan);
    EXPECT_EQ(sectorsOf(*erase.plan), (Sectors{{0x08000000, 0x4000}}));
    EXPECT_TRUE(erase.plan->blocks.empty());
}

}  // namespace
}  // namespace dfuse
