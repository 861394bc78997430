/*
 * Passes one job at a time to a lazily started thread through the slot m_work. Posting sets
 * m_busy, and Serve clears it after storing the result, both under m_mutex. One condition variable
 * signals both directions, so each waiter tests its own predicate.
 */
#include "DiskWaiter.h"

#include <chrono>
#include <system_error>

namespace tessaro::container {

DiskWaiter::~DiskWaiter()
{
    if (m_thread.joinable()) {
        {
            // Setting the flag under the lock keeps the helper from missing the wake-up between
            // its test and its sleep.
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

bool DiskWaiter::StartThread()
{
    if (!m_thread.joinable() && !m_failed) {
        try {
            m_thread = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            // Permanent: later Wait calls run their work inline and Start returns false.
            m_failed = true;
        }
    }
    return !m_failed;
}

void DiskWaiter::WaitWithEvents(std::unique_lock<std::mutex>& lock, base::EventPump& host)
{
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_busy; })) {
        // The host's events run without the lock: the helper may finish
        // meanwhile.
        lock.unlock();
        host.ProcessEvents();
        lock.lock();
    }
}

int DiskWaiter::Wait(base::EventPump& host, const std::function<int()>& work)
{
    if (!StartThread()) {
        return work();
    }
    std::unique_lock lock(m_mutex);
    // Lets work from Start finish first, or its slot and result would mix with this call's.
    WaitWithEvents(lock, host);
    m_work = work;
    m_busy = true;
    m_changed.notify_all();
    WaitWithEvents(lock, host);
    return m_result;
}

bool DiskWaiter::Start(std::function<int()> work)
{
    if (!StartThread()) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    if (m_busy) {
        return false;
    }
    m_work = std::move(work);
    m_busy = true;
    m_changed.notify_all();
    return true;
}

bool DiskWaiter::Idle()
{
    const std::lock_guard lock(m_mutex);
    return !m_busy;
}

void DiskWaiter::Serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_work; });
        // Work is tested before m_stop, so a job already posted still runs before the destructor's
        // join returns.
        if (!m_work) {
            return; // stopped with nothing posted
        }
        const std::function<int()> work = std::move(m_work);
        // A moved-from std::function may still test true, which would run the job again.
        m_work = nullptr;
        lock.unlock();
        const int result = work();
        lock.lock();
        m_result = result;
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace tessaro::container
