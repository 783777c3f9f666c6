/*
 * Runs jobs on threads that share one queue under one mutex. run() appends a job and starts a new
 * thread only when queued jobs outnumber idle threads. Each thread loops in work(), taking jobs
 * from the front. stop() empties the queue and joins every thread, and after that run() refuses
 * new jobs.
 */
#include "services/core/WorkerPool.h"

#include <system_error>

namespace standin
{
    // A maximum of 0 is raised to 1, so at least one thread may be made.
    WorkerPool::WorkerPool (size_t maximum)
        : maxThreads (maximum > 0 ? maximum : 1)
    {
    }

    WorkerPool::~WorkerPool()
    {
        stop();
    }

    bool WorkerPool::run (std::function<void()> job)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping)
            return false;

        jobs.push_back (std::move (job));

        // Example: with one idle thread, a second queued job makes a new thread, while a single
        // job is left for the idle one.
        if (jobs.size() > idleThreads && threads.size() < maxThreads)
        {
            try
            {
                threads.emplace_back ([this] { work(); });
            }
            catch (const std::system_error&)
            {
                // Out of threads: a busy one takes the job when it is free.
                if (threads.empty())
                {
                    jobs.pop_back();
                    return false;
                }
            }
        }

        wake.notify_one();
        return true;
    }

    void WorkerPool::stop()
    {
        std::vector<std::thread> ending;

        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
            jobs.clear();
            ending.swap (threads);
        }

        wake.notify_all();

        // Joined outside the lock, since each worker must take the lock to see stopping and
        // return.
        for (auto& thread : ending)
            thread.join();
    }

    void WorkerPool::work()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            ++idleThreads;
            wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
            --idleThreads;

            if (stopping)
                return;

            auto job = std::move (jobs.front());
            jobs.pop_front();

            guard.unlock();
            job();
            job = nullptr;   // what it holds goes now, not when the next job comes
            guard.lock();
        }
    }
}
