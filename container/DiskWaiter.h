#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaro::engine {
class StreamHost;
}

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
    // it is done. Returns what `work` returned. Without a thread to spare it
    // runs here.
    int Wait(engine::StreamHost& host, const std::function<int()>& work);

private:
    void Serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<int()>* m_work = nullptr; // the work posted, until taken
    bool m_done = false;
    int m_result = 0;
    bool m_stop = false;
    bool m_failed = false; // the thread could not be started
    std::thread m_thread;
};

} // namespace tessaro::container
