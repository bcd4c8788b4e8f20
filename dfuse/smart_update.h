// Smart update, beside the C interface. A smart erase first reads each sector
// back and leaves alone the sectors that already hold what the update puts
// there, and does not erase blank ones; the smart write of the same image
// that follows writes only the rest, then reads back what it wrote and fails
// on a difference. The memory ends up as a plain erase and write leave it.
// STDFUPRT_LaunchOperation launches plain operations, which erase and write
// everything and read nothing back; Session::launchOperation launches either.
#pragma once

namespace dfuse {

enum class UpdateMode { Plain, Smart };

}  // namespace dfuse
