#pragma once
// A wake-up call for a loop that sleeps while it has nothing to do: any
// thread may call Notify (cheap when a call is already pending, and it never
// blocks for long), the one sleeping loop calls WaitFor. A call made while
// the loop is busy is kept, so the next WaitFor returns at once: none is lost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class Wakeup {
public:
    void Notify() {
        if (pending_.exchange(true, std::memory_order_acq_rel))
            return;  // the loop has yet to see the last one
        // Taking the mutex orders this call after a waiter's look at pending_.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_one();
    }

    // Sleeps until a call comes or `timeout` has passed; true when woken by
    // a call (which it takes).
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, timeout, [this] { return pending_.load(std::memory_order_acquire); });
        return pending_.exchange(false, std::memory_order_acq_rel);
    }

private:
    std::atomic<bool> pending_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};
