/*
 * Hands out process slots under one mutex, singly or all together. Each acquire needs the release
 * of its own kind, or free_ no longer tells how many are unused.
 */
#include "zarncheck/check/slots.hpp"

namespace zarn {

void ProcessSlots::acquire()
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
}

void ProcessSlots::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
    }
    freed_.notify_all(); // acquire_all waits for every slot, not for one
}

void ProcessSlots::acquire_all()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Nothing is reserved during the wait, so single acquires can still go ahead.
    freed_.wait(lock, [&] { return free_ == total_; });
    free_ = 0;
}

void ProcessSlots::release_all()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = total_;
    }
    freed_.notify_all();
}

} // namespace zarn
