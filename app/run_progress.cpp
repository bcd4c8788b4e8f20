// The run's progress from its files' phases.
#include "app/run_progress.h"

#include <algorithm>

namespace app {
namespace {

constexpr int fullPercent = 100;

}  // namespace

void RunProgress::Start(const std::array<std::string, update::slotCount>& files) {
    for (int slot = 0; slot < update::slotCount; ++slot) {
        inRun[slot] = !files[slot].empty();
        reached[slot] = 0;
    }
}

void RunProgress::Show(int slot, update::Phase phase, uint8_t percent) {
    if (slot < 0 || slot >= update::slotCount) {
        return;
    }
    const int part = std::min<int>(percent, fullPercent);
    switch (phase) {
        case update::Phase::Waiting:
            reached[slot] = 0;
            break;
        case update::Phase::Erasing:
            reached[slot] = part;
            break;
        case update::Phase::Writing:
        case update::Phase::Checking:
            reached[slot] = fullPercent + part;
            break;
        case update::Phase::Done:
            reached[slot] = 2 * fullPercent;
            break;
    }
}

int RunProgress::Percent() const {
    int files = 0;
    int sum = 0;
    for (int slot = 0; slot < update::slotCount; ++slot) {
        if (inRun[slot]) {
            ++files;
            sum += reached[slot];
        }
    }
    return files == 0 ? 0 : sum / (2 * files);
}

}  // namespace app
