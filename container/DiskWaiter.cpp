/*
 * Hands one piece of blocking work at a time to a helper thread while the calling thread keeps the
 * host's events running. Wait posts a pointer, Serve takes it and stores the result, and both
 * sides signal through one mutex and condition variable.
 */
#include "DiskWaiter.h"

#include "engine/StreamProcessor.h"

#include <chrono>
#include <system_error>

namespace tessaro::container {

DiskWaiter::~DiskWaiter()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

int DiskWaiter::Wait(engine::StreamHost& host, const std::function<int()>& work)
{
    if (!m_thread.joinable() && !m_failed) {
        try {
            m_thread = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            // Remembered, so later waits run inline without trying again.
            m_failed = true;
        }
    }
    if (m_failed) {
        return work();
    }
    std::unique_lock lock(m_mutex);
    // Only the address is posted; it stays valid because this call does not return before m_done
    // is set.
    m_work = &work;
    m_done = false;
    m_changed.notify_all();
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; })) {
        // The host's events run without the lock: the helper may finish
        // meanwhile.
        lock.unlock();
        host.ProcessEvents();
        lock.lock();
    }
    return m_result;
}

void DiskWaiter::Serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_work != nullptr; });
        if (m_work == nullptr) {
            return; // stopped with nothing posted
        }
        const std::function<int()>& work = *m_work;
        // Cleared before the work runs, or the next pass would run it again.
        m_work = nullptr;
        lock.unlock();
        const int result = work();
        lock.lock();
        m_result = result;
        m_done = true;
        m_changed.notify_all();
    }
}

} // namespace tessaro::container
