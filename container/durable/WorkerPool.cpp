/*
 * Runs queued tasks on a fixed set of threads sharing one mutex, one queue and one stop flag.
 * Submit queues a task and wakes one worker; Serve runs it with the lock released, then signals
 * m_finished, on which WaitUntil sleeps. The destructor empties the queue as it sets the flag, so
 * workers find nothing left and return.
 */
#include "WorkerPool.h"

#include <chrono>
#include <sched.h>
#include <system_error>

namespace tessaro::container {

WorkerPool::WorkerPool(int workers)
{
    for (int i = 0; i < std::max(workers, 1); ++i) {
        try {
            m_threads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // The threads already started stay in use; only a pool without a single one is an
            // error.
            break;
        }
    }
    if (m_threads.empty()) {
        // Not one thread to spare: the last attempt's error, for the caller.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_tasks.clear();
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void WorkerPool::Submit(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_work.notify_one();
}

void WorkerPool::WaitUntil(const std::function<bool()>& ready, const std::function<void()>& tick)
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first sleep, so a wait already satisfied returns without
    // a tick.
    while (!m_finished.wait_for(lock, std::chrono::milliseconds(20), ready)) {
        lock.unlock();
        tick();
        lock.lock();
    }
}

void WorkerPool::Serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        // Past the wait, an empty queue can only mean that m_stop is set.
        if (m_tasks.empty()) {
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what the task held goes before the waiter hears of it
        lock.lock();
        m_finished.notify_all();
    }
}

int WorkerPool::UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(CPU_COUNT(&set), 1);
}

} // namespace tessaro::container
