#include "world/server_thread.h"

#include <signal.h>

#include <cerrno>
#include <new>
#include <system_error>

namespace {
// Asynchronous signals reach the main thread only, so the waits of the
// other threads are never cut short by one; a new thread starts with the
// signal mask of the thread that made it.
sigset_t AsynchronousSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGWINCH, SIGVTALRM, SIGPROF})
        sigaddset(&set, number);
    return set;
}
}  // namespace

bool ServerThread::Start(int (*entry)(void*), void* data) {
    if (thread_) {
        errno = EBUSY;
        return false;
    }
    const sigset_t blocked = AsynchronousSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    int error = 0;
    try {
        thread_ = new std::thread([entry, data] { entry(data); });
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return error == 0;
}

void ServerThread::Join() {
    if (!thread_) return;
    thread_->join();
    delete thread_;
    thread_ = nullptr;
}
