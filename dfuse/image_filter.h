// Filtering: turning an image and one memory of the device into the plan of
// an operation. Erasing covers every erasable sector the image's elements
// touch, once each and in address order; writing cuts the elements into
// blocks of the memory's transfer size. Either plan holds both. An image that
// does not fit the memory (a byte outside it, or on a sector that cannot be
// written) gets no plan, so nothing is erased for a file that could not be
// written.
#pragma once

#include <cstdint>
#include <memory>

#include "dfuse/dfuse_image.h"
#include "dfuse/mapping_element_contents.h"
#include "dfuse/operation_plan.h"

namespace dfuse {

PlanResult planOperation(const std::shared_ptr<const DfuseImage>& image,
                         const MappingElementContents& memory, std::uint32_t operation);

}  // namespace dfuse
