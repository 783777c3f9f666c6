#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace standin
{
    // Threads for work that may block for long (a handler's delay, a
    // streamed body), so it never holds up the threads that move bytes.
    // Threads are made as work comes, up to a fixed number, and kept until
    // stop(); beyond that number work waits its turn.
    class WorkerPool final
    {
    public:
        explicit WorkerPool (size_t maxThreads);
        ~WorkerPool();

        WorkerPool (const WorkerPool&) = delete;
        WorkerPool& operator= (const WorkerPool&) = delete;

        // False when no thread exists and none can be made: the job was not
        // taken and will never run.
        bool run (std::function<void()> job);

        // Waits for the running jobs, drops the waiting ones, ends the threads.
        void stop();

    private:
        void work();

        const size_t maxThreads;

        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        std::vector<std::thread> threads;
        size_t idleThreads = 0;
        bool stopping = false;
    };
}
