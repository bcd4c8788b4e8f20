// How far a run has got as a whole, for the taskbar: each file of the run
// counts alike, its erase for the first half of its share and its write,
// with the check, for the second.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "update/engine_face.h"

namespace app {

class RunProgress {
public:
    // files: the run's set by slot, empty where the run has none.
    void Start(const std::array<std::string, update::slotCount>& files);
    void Show(int slot, update::Phase phase, uint8_t percent);
    // 0 to 100.
    int Percent() const;

private:
    std::array<bool, update::slotCount> inRun{};
    // Per slot: 0 to 100 for its erase, then 100 to 200 for its write.
    std::array<int, update::slotCount> reached{};
};

}  // namespace app
