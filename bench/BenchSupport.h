#pragma once

#include "platform/Launcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// What the benchmark programs share: the message loop they measure on, the
// launcher that starts nothing, a home of their own, medians, and the table
// rows scripts/bench gathers from every program's output.
namespace bench
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start);
    double millisecondsSince (Clock::time_point start);

    // The middle value (the upper one of an even count); 0 for none.
    double median (std::vector<double> values);

    // Counts what the code under measurement would start, and starts nothing.
    class CountingLauncher final : public platform::Launcher
    {
    public:
        bool spawn (const juce::StringArray&) override
        {
            ++count;
            return true;
        }

        std::atomic<int> count { 0 };
    };

    // Installs itself as the launcher for its lifetime.
    class ScopedCountingLauncher final
    {
    public:
        ScopedCountingLauncher() { platform::setLauncher (&launcher); }
        ~ScopedCountingLauncher() { platform::setLauncher (nullptr); }

        CountingLauncher launcher;

    private:
        JUCE_DECLARE_NON_COPYABLE (ScopedCountingLauncher)
    };

    // Runs fn on the message thread and waits for it.
    void onMessageThread (std::function<void()> fn);

    // Waits until condition() holds, checking every millisecond; false after
    // timeoutMs.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

    // Runs a program to its end; its time in seconds, or -1 when it failed.
    double timeProgram (const juce::StringArray& arguments);

    // Makes a private folder under /tmp, makes it HOME (so the hub's folders
    // land inside it), runs body on a second thread while the main thread
    // runs the toolkit's message loop, deletes the folder and returns body's
    // result.
    int runInTemporaryHome (const char* name, const std::function<int (const juce::File& home)>& body);

    // One line of the table scripts/bench prints: a tab-separated line that
    // starts with "table". The ratio is measured / reference; a target is
    // "<= 1.05" or ">= 0.9" (the comparison the ratio, or the measured value
    // when there is no reference, must pass) or empty when there is none.
    struct TableRow
    {
        juce::String figure;
        double measured = 0;
        juce::String unit;
        std::optional<double> reference;
        juce::String target;
        // Given where it is not measured / reference (a median of ratios).
        std::optional<double> ratio = std::nullopt;
    };

    // Prints the row; returns false when it has a target and misses it.
    bool printTableRow (const TableRow& row);
}
