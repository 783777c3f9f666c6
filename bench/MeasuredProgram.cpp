/*
 * Runs a program as a child process for one measurement. start spawns it with this process's
 * environment and its stdout sent to /dev/null, and records the time just before the spawn.
 * millisecondsSinceStart and residentBytes are read while it runs. stop sends SIGINT, polls for
 * the exit and falls back to SIGKILL. pid is -1 whenever no child is held, and the destructor
 * calls stop, so a started child is reaped.
 */
#include "bench/MeasuredProgram.h"

#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace bench
{
    MeasuredProgram::~MeasuredProgram()
    {
        stop();
    }

    bool MeasuredProgram::start (const juce::File& program)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        const auto path = program.getFullPathName().toStdString();
        char* arguments[] = { const_cast<char*> (path.c_str()), nullptr };

        // The time is taken before the spawn, so measurements include the spawn cost.
        started = Clock::now();
        const auto result = ::posix_spawn (&pid, path.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy (&actions);

        // posix_spawn does not promise a usable pid on failure, so it is reset.
        if (result != 0)
            pid = -1;

        return pid > 0;
    }

    double MeasuredProgram::millisecondsSinceStart() const
    {
        return millisecondsSince (started);
    }

    juce::int64 MeasuredProgram::residentBytes() const
    {
        if (pid <= 0)
            return 0;

        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

        return 0;
    }

    bool MeasuredProgram::stop (int timeoutMs)
    {
        if (pid <= 0)
            return false;

        ::kill (pid, SIGINT);
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        int status = 0;
        auto ended = false;

        while (Clock::now() < deadline)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                break;
            }

            // The child's exit is polled every 2 ms until the deadline.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        if (! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }

        pid = -1;
        // A child killed at the deadline, ended by a signal or exiting nonzero gives false.
        return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
