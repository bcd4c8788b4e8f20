// The one handle counter behind every handle table of every session.
#include "dfuse/handle_table.h"

namespace dfuse {

std::uint32_t nextHandle() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t handle = 0;
    do {
        handle = ++counter;
    } while (handle == 0);
    return handle;
}

}  // namespace dfuse
