#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro::container {

// A fixed set of long-lived worker threads that take tasks in the order they
// were submitted. The thread that owns the pool (a run's, the host's) waits
// for what it needs through WaitUntil, letting its events go on meanwhile.
// A task touches only what its submitter handed it; how a task tells its
// result is the task's own business (WaitUntil wakes after every task).
class WorkerPool final
{
public:
    // Starts `workers` threads (at least one; fewer when the system refuses
    // more).
    explicit WorkerPool(int workers);
    // Waits for the tasks under way; tasks not yet taken are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Workers() const { return int(m_threads.size()); }

    void Submit(std::function<void()> task);

    // Returns once `ready()` holds. `ready` is asked under the pool's lock
    // after every finished task and every 20 ms; `tick` runs without the lock
    // every 20 ms while waiting (events, progress).
    void WaitUntil(const std::function<bool()>& ready, const std::function<void()>& tick);

    // The number of CPUs this process may run on (its affinity mask), at
    // least 1.
    static int UsableCpus();

private:
    void Serve();

    std::mutex m_mutex;
    std::condition_variable m_work;     // a task was submitted, or the pool stops
    std::condition_variable m_finished; // a task has finished
    std::deque<std::function<void()>> m_tasks;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace tessaro::container
