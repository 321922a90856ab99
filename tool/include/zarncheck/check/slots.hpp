// The child processes that may run at once, shared by the configurations of
// a matrix and the builds inside each.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zarn {

// At most a given number of child processes (builds, runs) at once, shared
// by every configuration of a matrix and the per-section builds inside each.
class ProcessSlots {
  public:
    explicit ProcessSlots(unsigned slots) : total_(slots ? slots : 1), free_(total_) {}
    void acquire();
    void release();
    // All of them: nothing else runs until release_all.
    void acquire_all();
    void release_all();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned total_;
    unsigned free_;
};

// Holds one of the slots while a child runs.
class Slot {
  public:
    explicit Slot(ProcessSlots *slots) : slots_(slots)
    {
        if (slots_)
            slots_->acquire();
    }
    ~Slot()
    {
        if (slots_)
            slots_->release();
    }
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

  private:
    ProcessSlots *slots_;
};

} // namespace zarn
