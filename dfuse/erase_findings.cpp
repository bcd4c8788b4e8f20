// The hand-over of an erase's findings to the write after it.
#include "dfuse/erase_findings.h"

#include <utility>

#include "dfuse/usb_interface_path.h"

namespace dfuse {

FindingsHandOver::Launch FindingsHandOver::launch(const OperationPlan& plan,
                                                  const DeviceAttachment& device) {
    const std::lock_guard lock(mutex_);
    Launch launch{++launches_, std::nullopt};
    // Emptied before the comparison, so findings are offered to one launch at most, whether it
    // matches or not.
    std::optional<Kept> kept = std::exchange(kept_, std::nullopt);
    // The plan's image must be non-null, since an expired weak_ptr locks to null and would compare
    // equal to a null image.
    if (kept && plan.operation == OperationUpgrade && plan.image &&
        kept->image.lock() == plan.image && kept->alternateSetting == plan.alternateSetting &&
        kept->device.attachment == device.attachment &&
        sameInterfacePath(kept->device.path, device.path)) {
        launch.handedOver = std::move(kept->findings);
    }
    return launch;
}

void FindingsHandOver::keep(std::uint64_t launchNumber, const OperationPlan& plan,
                            DeviceAttachment device, EraseFindings findings) {
    const std::lock_guard lock(mutex_);
    // If launch 4 began while the erase of launch 3 was running, launches_ is 4 and the findings
    // of launch 3 are dropped.
    if (launchNumber != launches_) {
        return;
    }
    kept_ = Kept{plan.image, plan.alternateSetting, std::move(device), std::move(findings)};
}

}  // namespace dfuse
