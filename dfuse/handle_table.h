// A thread-safe table that hands out 32-bit handles for shared objects, so the
// C interface never gives out pointers. Handles come from one counter shared
// by every table of every session, are never 0 and are not reused before the
// counter wraps, so a stale handle, one of another kind or one of another
// session finds nothing instead of a wrong object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace dfuse {

std::uint32_t nextHandle();

template <typename Object>
class HandleTable {
public:
    std::uint32_t add(std::shared_ptr<Object> object) {
        std::uint32_t handle = nextHandle();
        std::lock_guard lock(mutex_);
        while (objects_.contains(handle)) {
            handle = nextHandle();
        }
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // Null for an unknown handle.
    std::shared_ptr<Object> find(std::uint32_t handle) const {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(handle);
        return found == objects_.end() ? nullptr : found->second;
    }

    // False for an unknown handle.
    bool remove(std::uint32_t handle) {
        std::shared_ptr<Object> removed;  // released after the lock
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(handle);
        if (found == objects_.end()) {
            return false;
        }
        removed = std::move(found->second);
        objects_.erase(found);
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Object>> objects_;
};

}  // namespace dfuse
