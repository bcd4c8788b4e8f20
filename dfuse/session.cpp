// A session's making and ending, and the default session of the C interface.
#include "dfuse/session.h"

#include "dfuse/session_tables.h"

namespace dfuse {

Session::Session(std::shared_ptr<UsbBus> bus) : tables_(std::make_unique<SessionTables>()) {
    tables_->bus = std::move(bus);
}

Session::~Session() = default;

Session& defaultSession() {
    static Session session;
    return session;
}

}  // namespace dfuse
