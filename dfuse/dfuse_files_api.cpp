// A session's DfuSe files and images (the STDFUFILES_... calls) and the plans
// they leave for its operations: files and images behind 32-bit handles in
// the session's tables. An open file holds its checked contents; an image holds a
// view of one target, sharing the file's bytes, and stays valid after the
// file is closed. Image contents never change once read, so a duplicate
// shares them entirely. Filtering stores the plan on the image; a filter that
// finds the image does not fit its memory marks the image, and from then on
// no plan of it is handed out. A failing call keeps its cause, naming the
// file or handle, as the thread's last failure.
#include <algorithm>
#include <mutex>
#include <numeric>

#include "dfuse/dfuse.h"
#include "dfuse/dfuse_file_reader.h"
#include "dfuse/failure_code.h"
#include "dfuse/image_filter.h"
#include "dfuse/last_failure.h"
#include "dfuse/mapping_element_contents.h"
#include "dfuse/message_format.h"
#include "dfuse/operation_plan.h"
#include "dfuse/session.h"
#include "dfuse/session_tables.h"

namespace dfuse {

// Keeps opened files and their images in two handle tables and serves them through C calls.
// Opening a file fills the first table; reading an image by index puts an entry of its own into
// the second, so the two are released separately. An image must be filtered for an operation
// before operationPlanFor can hand out the plan for it. The entry's mutex guards the plans and the
// misfit text, which filtering writes and operationPlanFor reads.
struct ImageEntry {
    explicit ImageEntry(std::shared_ptr<const DfuseImage> contents) : image(std::move(contents)) {}

    // Pointer and contents are both const, so this is read without taking the mutex, and
    // duplicates can point to the same contents.
    const std::shared_ptr<const DfuseImage> image;

    std::mutex mutex;  // guards what follows
    // Null until a filter for this operation succeeds, and null again if a later one fails.
    std::shared_ptr<const OperationPlan> erasePlan;
    std::shared_ptr<const OperationPlan> upgradePlan;
    std::string misfit;  // why a filter refused the image; empty while none did
};

namespace {

// Whatever is not an erase is called writing, so callers must have checked the operation first.
const char* operationName(std::uint32_t operation) {
    return operation == OperationErase ? "erasing" : "writing";
}

// For mistakes in the call itself, such as a null pointer or an unknown handle. Faults in a file's
// contents are recorded under FailureArea::File instead.
void setCallFailure(std::string cause) {
    setLastFailure({FailureArea::Call, UsbError::None, std::move(cause)});
}

std::string noImage(DfuImageHandle image) {
    return formatMessage("image {} does not exist (never made, or destroyed)", image);
}

// Where one element of a joined image came from, for the words of a fault.
struct ElementOrigin {
    std::size_t target;
    std::size_t element;
};

std::string describeElement(const DfuseElement& element, const ElementOrigin& origin) {
    return formatMessage("element {} of target {} ({} bytes at {})", origin.element, origin.target,
                         element.bytes.size(), hex(element.address, 8));
}

// The first element, in address order, that starts before one of the elements
// before it ends, and of those the one that ends last. Empty elements cover no
// address, so they neither overlap nor stand between two that do.
std::string overlapIn(const std::vector<DfuseElement>& elements,
                      const std::vector<ElementOrigin>& origins) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].bytes.empty()) {
            order.push_back(i);
        }
    }
    std::ranges::sort(order, {}, [&](std::size_t i) { return elements[i].address; });
    const auto endOf = [&](std::size_t i) {
        return std::uint64_t{elements[i].address} + elements[i].bytes.size();
    };
    // The element, among those before in address order, that ends last.
    std::size_t furthest = order.empty() ? 0 : order.front();
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::size_t next = order[i];
        if (endOf(furthest) > elements[next].address) {
            return formatMessage("{} overlaps {}", describeElement(elements[next], origins[next]),
                                 describeElement(elements[furthest], origins[furthest]));
        }
        if (endOf(next) > endOf(furthest)) {
            furthest = next;
        }
    }
    return {};
}

}  // namespace

PlanResult Session::operationPlanFor(DfuImageHandle image, std::uint32_t operation) const {
    const auto entry = tables_->images.find(image);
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

DfuCode Session::readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                                    DfuImageHandle* image) {
    if (image == nullptr) {
        setCallFailure("reading an alternate setting's image: no place for its handle was given");
        return kFailure;
    }
    *image = 0;
    const auto contents = tables_->files.find(file);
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
        for (const DfuseElement& element : read.elements) {
            joined->elements.push_back(element);
            origins.push_back({target, element.indexInTarget});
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
    *image = tables_->images.add(std::make_shared<ImageEntry>(std::move(joined)));
    return DfuSuccess;
}

DfuCode Session::openExistingDfuFile(const char* path, DfuFileHandle* file, std::uint16_t* vendorId,
                                     std::uint16_t* productId, std::uint16_t* bcdDevice,
                                     std::uint8_t* imageCount) {
    if (file == nullptr) {
        setCallFailure("opening a file: no place for its handle was given");
        return kFailure;
    }
    *file = 0;  // a failed open leaves no stale handle behind
    if (path == nullptr) {
        setCallFailure("opening a file: no path was given");
        return kFailure;
    }
    DfuseReading reading = loadDfuseFile(path);
    if (!reading.file) {
        setLastFailure({FailureArea::File, UsbError::None,
                        "opening " + std::string(path) + ": " + reading.error});
        return kFailure;
    }
    auto contents = std::make_shared<const DfuseFile>(std::move(*reading.file));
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
    *file = tables_->files.add(std::move(contents));
    return DfuSuccess;
}

DfuCode Session::readImageFromDfuFile(DfuFileHandle file, std::uint32_t index,
                                      DfuImageHandle* image) {
    if (image == nullptr) {
        setCallFailure("reading an image: no place for its handle was given");
        return kFailure;
    }
    *image = 0;
    const auto contents = tables_->files.find(file);
    if (!contents) {
        setCallFailure(formatMessage("file {} is not open", file));
        return kFailure;
    }
    if (index >= contents->images.size()) {
        setCallFailure(formatMessage("file {} holds {} images, none with index {}", file,
                                     contents->images.size(), index));
        return kFailure;
    }
    auto read = std::make_shared<const DfuseImage>(contents->images[index]);
    *image = tables_->images.add(std::make_shared<ImageEntry>(std::move(read)));
    return DfuSuccess;
}

DfuCode Session::getImageAlternate(DfuImageHandle image, std::uint8_t* alternate) {
    const auto entry = tables_->images.find(image);
    if (!entry || alternate == nullptr) {
        setCallFailure(entry ? "reading an image's alternate setting: no place for it was given"
                             : noImage(image));
        return kFailure;
    }
    *alternate = entry->image->alternateSetting;
    return DfuSuccess;
}

DfuCode Session::duplicateImage(DfuImageHandle image, DfuImageHandle* copy) {
    if (copy == nullptr) {
        setCallFailure("duplicating an image: no place for the copy was given");
        return kFailure;
    }
    *copy = 0;
    const auto entry = tables_->images.find(image);
    if (!entry) {
        setCallFailure(noImage(image));
        return kFailure;
    }
    *copy = tables_->images.add(std::make_shared<ImageEntry>(entry->image));
    return DfuSuccess;
}

DfuCode Session::filterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                         std::uint32_t operation, std::uint32_t /*filterOption*/) {
    const auto entry = tables_->images.find(image);
    if (!entry) {
        setCallFailure(noImage(image));
        return kFailure;
    }
    if (element == nullptr || (operation != OperationErase && operation != OperationUpgrade)) {
        setCallFailure(formatMessage(
            "preparing image {} for operation {}: no memory was given, or the operation is "
            "neither an erase nor a write",
            image, operation));
        return kFailure;
    }
    const MappingElementContents memory = contentsOf(*element);
    PlanResult result = planOperation(entry->image, memory, operation);
    std::lock_guard lock(entry->mutex);
    auto& plan = operation == OperationErase ? entry->erasePlan : entry->upgradePlan;
    plan = result.plan;
    if (!result.plan) {
        setLastFailure(
            {FailureArea::File, UsbError::None,
             formatMessage("preparing the image for {}: the file does not fit the device: {}",
                           operationName(operation), result.error)});
        entry->misfit = std::move(result.error);
        return kFailure;
    }
    return DfuSuccess;
}

DfuCode Session::destroyImage(DfuImageHandle* image) {
    if (image == nullptr || !tables_->images.remove(*image)) {
        setCallFailure(image == nullptr ? "destroying an image: none was given" : noImage(*image));
        return kFailure;
    }
    *image = 0;
    return DfuSuccess;
}

DfuCode Session::closeDfuFile(DfuFileHandle file) {
    if (!tables_->files.remove(file)) {
        setCallFailure(formatMessage("file {} is not open", file));
        return kFailure;
    }
    return DfuSuccess;
}

}  // namespace dfuse
