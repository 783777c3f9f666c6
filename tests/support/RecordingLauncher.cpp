/*
 * Registers itself as the platform launcher for its lifetime. Instead of starting anything, spawn
 * stores each argument list and returns the configured result. One mutex guards both the list and
 * the result, so spawn may run on any thread while a test reads, clears or changes the result.
 */
#include "tests/support/RecordingLauncher.h"

namespace testing_support
{
    RecordingLauncher::RecordingLauncher()
    {
        platform::setLauncher (this);
    }

    RecordingLauncher::~RecordingLauncher()
    {
        platform::setLauncher (nullptr);
    }

    bool RecordingLauncher::spawn (const juce::StringArray& arguments)
    {
        const std::lock_guard<std::mutex> guard (lock);
        launches.push_back (arguments);
        // Every call is recorded, whether it reports success or failure.
        return result;
    }

    std::vector<juce::StringArray> RecordingLauncher::getLaunches() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Returning a copy lets the caller inspect the launches after the lock is released.
        return launches;
    }

    void RecordingLauncher::clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        launches.clear();
    }

    void RecordingLauncher::setResult (bool shouldSucceed)
    {
        const std::lock_guard<std::mutex> guard (lock);
        result = shouldSucceed;
    }
}
