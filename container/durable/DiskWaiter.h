#pragma once

#include "base/EventPump.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaro::container {

// One helper thread that waits for the disk (fsync, syncfs) on behalf of a
// run, while the run's own thread lets the host's events go on, so a window
// stays painted and its cancel command answers during a long sync. The
// thread is started at the first wait and serves every later one; no thread
// is started per file.
class DiskWaiter final
{
public:
    DiskWaiter() = default;
    ~DiskWaiter();
    DiskWaiter(const DiskWaiter&) = delete;
    DiskWaiter& operator=(const DiskWaiter&) = delete;

    // Runs `work` (a wait for the disk that touches nothing the events may
    // change) on the helper and lets `host` run its events every 20 ms until
    // it is done. Work started ahead ends first. Returns what `work`
    // returned. Without a thread to spare it runs here.
    [[nodiscard]] int Wait(base::EventPump& host, const std::function<int()>& work);

    // Starts `work` on the helper and returns at once, its result dropped:
    // for disk work that may as well be done early. Nothing is started while
    // the helper is busy or when there is no thread; false then.
    bool Start(std::function<int()> work);

    // True when the helper has nothing to do (or there is none yet).
    bool Idle();

private:
    bool StartThread();
    void WaitWithEvents(std::unique_lock<std::mutex>& lock, base::EventPump& host);
    void Serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<int()> m_work; // the work posted, until taken
    bool m_busy = false;         // work posted or under way
    int m_result = 0;
    bool m_stop = false;
    bool m_failed = false; // the thread could not be started
    std::thread m_thread;
};

} // namespace tessaro::container
