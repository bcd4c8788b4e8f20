// What a smart erase found in the sectors of its plan, handed on to the write
// that follows it, so that the write neither reads again what the erase has
// just read nor writes into a sector that already holds its bytes. Findings
// hold only for the next operation launched in the same session after the
// erase, and only when that is the write of the same image (or a duplicate of
// it) on the same attachment of the same device: another file, another
// device, a replug or any other launch of the session in between forgets
// them. Each session has a hand-over of its own, so what is launched in one
// session neither receives nor forgets the findings of another.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dfuse/operation_plan.h"

namespace dfuse {

enum class SectorFinding : std::uint8_t {
    HoldsUpdate,  // already held what the update puts there: neither erased nor to be written
    Blank,        // all 0xFF, but the update puts data there: not erased, to be written
    Erased,       // held other data or could not be read: erased, to be written
};

struct FoundSector {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    SectorFinding finding = SectorFinding::Erased;
};

using EraseFindings = std::vector<FoundSector>;  // in address order

// Where an operation works: the device path it was launched with, and which
// attachment of the device at that path it opened.
struct DeviceAttachment {
    std::string path;
    std::uint64_t attachment = 0;
};

class FindingsHandOver {
public:
    struct Launch {
        std::uint64_t number = 0;  // for keep()
        std::optional<EraseFindings> handedOver;
    };

    // Every launch comes here first and ends whatever was kept; what was kept
    // is handed back only to the write of the same image on the same
    // attachment.
    Launch launch(const OperationPlan& plan, const DeviceAttachment& device);
    // Keeps what the erase of the launch numbered so found, unless another
    // operation has been launched since.
    void keep(std::uint64_t launchNumber, const OperationPlan& plan, DeviceAttachment device,
              EraseFindings findings);

private:
    struct Kept {
        std::weak_ptr<const DfuseImage> image;  // a destroyed image matches nothing
        std::uint8_t alternateSetting = 0;
        DeviceAttachment device;
        EraseFindings findings;
    };

    std::mutex mutex_;
    std::uint64_t launches_ = 0;
    std::optional<Kept> kept_;
};

}  // namespace dfuse
