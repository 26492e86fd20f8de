#pragma once
// A thread of the server, run from an entry that takes the thread's data.
// The handle is trivially destructible, so nothing about a thread happens at
// the end of the process: the console thread may stay blocked on standard
// input for good, and a thread that ends the process with std::exit runs
// the static destructors while the others still run.

#include <thread>

class ServerThread {
public:
    // Runs entry(data) on a new thread; false, with errno set, when the
    // system has no thread for it (or this handle already holds one). The
    // thread blocks the asynchronous signals (SIGTERM, SIGINT, SIGHUP, ...):
    // they are handled on the main thread.
    bool Start(int (*entry)(void*), void* data);
    bool Started() const { return thread_ != nullptr; }
    // Waits for the thread to end; nothing when none was started.
    void Join();

private:
    std::thread* thread_ = nullptr;  // made at the start, freed by Join
};
