// The STDFUFILES_... calls and operationPlanFor: DfuSe files and images behind
// 32-bit handles. An open file holds its checked contents; an image holds a
// view of one target, sharing the file's bytes, and stays valid after the
// file is closed. Image contents never change once read, so a duplicate
// shares them entirely. Filtering stores the plan on the image; a filter that
// finds the image does not fit its memory marks the image, and from then on
// no plan of it is handed out. A failing call keeps its cause, naming the
// file or handle, as the thread's last failure.
#include <algorithm>
#include <mutex>
#include <numeric>

#include "dfuse/alternate_image.h"
#include "dfuse/dfuse.h"
#include "dfuse/dfuse_file_reader.h"
#include "dfuse/failure_code.h"
#include "dfuse/handle_table.h"
#include "dfuse/image_filter.h"
#include "dfuse/last_failure.h"
#include "dfuse/mapping_element_contents.h"
#include "dfuse/message_format.h"
#include "dfuse/operation_plan.h"

namespace dfuse {
namespace {

struct ImageEntry {
    explicit ImageEntry(std::shared_ptr<const DfuseImage> contents) : image(std::move(contents)) {}

    const std::shared_ptr<const DfuseImage> image;

    std::mutex mutex;  // guards what follows
    std::shared_ptr<const OperationPlan> erasePlan;
    std::shared_ptr<const OperationPlan> upgradePlan;
    std::string misfit;  // why a filter refused the image; empty while none did
};

HandleTable<const DfuseFile>& files() {
    static HandleTable<const DfuseFile> table;
    return table;
}

HandleTable<ImageEntry>& images() {
    static HandleTable<ImageEntry> table;
    return table;
}

const char* operationName(std::uint32_t operation) {
    return operation == OperationErase ? "erasing" : "writing";
}

void setCallFailure(std::string cause) {
    setLastFailure({FailureArea::Call, UsbError::None, std::move(cause)});
}

std::string noImage(DfuImageHandle image) {
    return formatMessage("image {} does not exist (never made, or destroyed)", image);
}

}  // namespace

// Where one element of a joined image came from, for the words of a fault.
struct ElementOrigin {
    std::size_t target;
    std::size_t element;
};

std::string describeElement(const DfuseElement& element, const ElementOrigin& origin) {
    return formatMessage("element {} of target {} ({} bytes at {})", origin.element, origin.target,
                         element.bytes.size(), hex(element.address, 8));
}

// The first two elements, in address order, that cover the same address.
std::string overlapIn(const std::vector<DfuseElement>& elements,
                      const std::vector<ElementOrigin>& origins) {
    std::vector<std::size_t> order(elements.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, {}, [&](std::size_t i) { return elements[i].address; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const DfuseElement& before = elements[order[i - 1]];
        const DfuseElement& after = elements[order[i]];
        if (std::uint64_t{before.address} + before.bytes.size() > after.address &&
            !before.bytes.empty() && !after.bytes.empty()) {
            return formatMessage("{} overlaps {}", describeElement(after, origins[order[i]]),
                                 describeElement(before, origins[order[i - 1]]));
        }
    }
    return {};
}

PlanResult operationPlanFor(DfuImageHandle image, std::uint32_t operation) {
    const auto entry = images().find(image);
    if (!entry) {
        return {nullptr, noImage(image)};
    }
    if (operation != OperationErase && operation != OperationUpgrade) {
        return {nullptr, formatMessage("operation {} is neither an erase nor a write", operation)};
    }
    std::lock_guard lock(entry->mutex);
    if (!entry->misfit.empty()) {
        return {nullptr, "the file does not fit the device: " + entry->misfit, true};
    }
    const auto& plan = operation == OperationErase ? entry->erasePlan : entry->upgradePlan;
    if (!plan) {
        return {nullptr,
                formatMessage("the image was not prepared for {}", operationName(operation))};
    }
    return {plan, {}};
}

}  // namespace dfuse

using dfuse::files;
using dfuse::images;
using dfuse::kFailure;

DfuCode dfuse::readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                                  DfuImageHandle* image) {
    if (image == nullptr) {
        setCallFailure("reading an alternate setting's image: no place for its handle was given");
        return kFailure;
    }
    *image = 0;
    const auto contents = files().find(file);
    if (!contents) {
        setCallFailure(formatMessage("file {} is not open", file));
        return kFailure;
    }
    auto joined = std::make_shared<DfuseImage>();
    joined->alternateSetting = alternateSetting;
    std::vector<ElementOrigin> origins;
    std::vector<std::shared_ptr<const void>> storages;
    for (std::size_t target = 0; target < contents->images.size(); ++target) {
        const DfuseImage& read = contents->images[target];
        if (read.alternateSetting != alternateSetting) {
            continue;
        }
        if (joined->elements.empty() && !read.name.empty()) {
            joined->named = read.named;
            joined->name = read.name;
        }
        for (std::size_t element = 0; element < read.elements.size(); ++element) {
            joined->elements.push_back(read.elements[element]);
            origins.push_back({target, element});
        }
        storages.push_back(read.storage);
    }
    const auto fileFault = [&](std::string cause) {
        setLastFailure({FailureArea::File, UsbError::None, std::move(cause)});
        return kFailure;
    };
    const auto byteCount = std::accumulate(
        joined->elements.begin(), joined->elements.end(), std::uint64_t{0},
        [](std::uint64_t sum, const DfuseElement& e) { return sum + e.bytes.size(); });
    if (storages.empty()) {
        return fileFault(formatMessage("it holds no data for alternate setting {}",
                                       static_cast<unsigned>(alternateSetting)));
    }
    if (byteCount == 0) {
        return fileFault(formatMessage("its data for alternate setting {} holds no byte",
                                       static_cast<unsigned>(alternateSetting)));
    }
    if (std::string overlap = overlapIn(joined->elements, origins); !overlap.empty()) {
        return fileFault(std::move(overlap));
    }
    // Targets of one file share its storage.
    joined->storage = storages.front();
    *image = images().add(std::make_shared<ImageEntry>(std::move(joined)));
    return DfuSuccess;
}

extern "C" {

DfuCode STDFUFILES_OpenExistingDFUFile(const char* path, DfuFileHandle* file, uint16_t* vendorId,
                                       uint16_t* productId, uint16_t* bcdDevice,
                                       uint8_t* imageCount) {
    if (file == nullptr) {
        dfuse::setCallFailure("opening a file: no place for its handle was given");
        return kFailure;
    }
    *file = 0;  // a failed open leaves no stale handle behind
    if (path == nullptr) {
        dfuse::setCallFailure("opening a file: no path was given");
        return kFailure;
    }
    dfuse::DfuseReading reading = dfuse::loadDfuseFile(path);
    if (!reading.file) {
        dfuse::setLastFailure({dfuse::FailureArea::File, dfuse::UsbError::None,
                               "opening " + std::string(path) + ": " + reading.error});
        return kFailure;
    }
    auto contents = std::make_shared<const dfuse::DfuseFile>(std::move(*reading.file));
    if (vendorId != nullptr) {
        *vendorId = contents->vendorId;
    }
    if (productId != nullptr) {
        *productId = contents->productId;
    }
    if (bcdDevice != nullptr) {
        *bcdDevice = contents->bcdDevice;
    }
    if (imageCount != nullptr) {
        *imageCount = static_cast<uint8_t>(contents->images.size());
    }
    *file = files().add(std::move(contents));
    return DfuSuccess;
}

DfuCode STDFUFILES_ReadImageFromDFUFile(DfuFileHandle file, uint32_t index, DfuImageHandle* image) {
    if (image == nullptr) {
        dfuse::setCallFailure("reading an image: no place for its handle was given");
        return kFailure;
    }
    *image = 0;
    const auto contents = files().find(file);
    if (!contents) {
        dfuse::setCallFailure(dfuse::formatMessage("file {} is not open", file));
        return kFailure;
    }
    if (index >= contents->images.size()) {
        dfuse::setCallFailure(dfuse::formatMessage("file {} holds {} images, none with index {}",
                                                   file, contents->images.size(), index));
        return kFailure;
    }
    auto read = std::make_shared<const dfuse::DfuseImage>(contents->images[index]);
    *image = images().add(std::make_shared<dfuse::ImageEntry>(std::move(read)));
    return DfuSuccess;
}

DfuCode STDFUFILES_GetImageAlternate(DfuImageHandle image, uint8_t* alternate) {
    const auto entry = images().find(image);
    if (!entry || alternate == nullptr) {
        dfuse::setCallFailure(
            entry ? "reading an image's alternate setting: no place for it was given"
                  : dfuse::noImage(image));
        return kFailure;
    }
    *alternate = entry->image->alternateSetting;
    return DfuSuccess;
}

DfuCode STDFUFILES_DuplicateImage(DfuImageHandle image, DfuImageHandle* copy) {
    if (copy == nullptr) {
        dfuse::setCallFailure("duplicating an image: no place for the copy was given");
        return kFailure;
    }
    *copy = 0;
    const auto entry = images().find(image);
    if (!entry) {
        dfuse::setCallFailure(dfuse::noImage(image));
        return kFailure;
    }
    *copy = images().add(std::make_shared<dfuse::ImageEntry>(entry->image));
    return DfuSuccess;
}

DfuCode STDFUFILES_FilterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                           uint32_t operation, uint32_t /*filterOption*/) {
    const auto entry = images().find(image);
    if (!entry) {
        dfuse::setCallFailure(dfuse::noImage(image));
        return kFailure;
    }
    if (element == nullptr || (operation != OperationErase && operation != OperationUpgrade)) {
        dfuse::setCallFailure(dfuse::formatMessage(
            "preparing image {} for operation {}: no memory was given, or the operation is "
            "neither an erase nor a write",
            image, operation));
        return kFailure;
    }
    const dfuse::MappingElementContents memory = dfuse::contentsOf(*element);
    dfuse::PlanResult result = dfuse::planOperation(entry->image, memory, operation);
    std::lock_guard lock(entry->mutex);
    auto& plan = operation == OperationErase ? entry->erasePlan : entry->upgradePlan;
    plan = result.plan;
    if (!result.plan) {
        dfuse::setLastFailure(
            {dfuse::FailureArea::File, dfuse::UsbError::None,
             dfuse::formatMessage(
                 "preparing the image for {}: the file does not fit the device: {}",
                 dfuse::operationName(operation), result.error)});
        entry->misfit = std::move(result.error);
        return kFailure;
    }
    return DfuSuccess;
}

DfuCode STDFUFILES_DestroyImage(DfuImageHandle* image) {
    if (image == nullptr || !images().remove(*image)) {
        dfuse::setCallFailure(image == nullptr ? "destroying an image: none was given"
                                               : dfuse::noImage(*image));
        return kFailure;
    }
    *image = 0;
    return DfuSuccess;
}

DfuCode STDFUFILES_CloseDFUFile(DfuFileHandle file) {
    if (!files().remove(file)) {
        dfuse::setCallFailure(dfuse::formatMessage("file {} is not open", file));
        return kFailure;
    }
    return DfuSuccess;
}

}  // extern "C"
