// POSIX rendering of the library's second thread (a std::thread) and of the wakeup event its
// callers wait on.
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {

// The library's second thread: a std::thread.
struct WorkerThread {
    std::thread thread;
};

WorkerThread* PosixStartThread(void (*run)(void*), void* context) {
    try {
        return new WorkerThread{std::thread(run, context)};
    } catch (...) {  // no thread to be had (std::system_error), or no memory
        return nullptr;
    }
}

namespace {

// The event's state: set or not, and who sleeps on it.
struct EventState {
    std::mutex lock;
    std::condition_variable wake;
    bool set = false;
};

}  // namespace

void JoinThread(WorkerThread* thread) {
    if (thread == nullptr) return;
    thread->thread.join();
    delete thread;
}

WakeEvent::WakeEvent() : state_(new (std::nothrow) EventState) {}

WakeEvent::~WakeEvent() {
    delete static_cast<EventState*>(state_);
}

void WakeEvent::Set() {
    auto* state = static_cast<EventState*>(state_);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->set = true;
    }
    state->wake.notify_one();
}

void WakeEvent::Wait() {
    auto* state = static_cast<EventState*>(state_);
    std::unique_lock<std::mutex> guard(state->lock);
    state->wake.wait(guard, [state] { return state->set; });
    state->set = false;
}

}  // namespace rpkgpatch::platform
