#pragma once
// The one scoped guard every lock of the server is taken with. The locks
// themselves exist from static initialisation on (worldLock and unitLocks in
// world.cpp, the client and queue locks in net), before anything loads, so
// no caller asks whether a lock exists yet.

#include <mutex>

// Holds `lock` from construction to the end of the scope, or to Release().
class LockGuard {
public:
    explicit LockGuard(std::mutex& lock) : lock_(&lock) { lock_->lock(); }
    ~LockGuard() { Release(); }
    // Lets go before the scope ends; the destructor then does nothing.
    void Release() {
        if (lock_) lock_->unlock();
        lock_ = nullptr;
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    std::mutex* lock_;
};
