/*
 * Shared benchmark helpers: steady-clock timing, medians, work run on the toolkit's message
 * thread, polling with a deadline, timed child programs, a throwaway HOME with its own message
 * loop, and table rows. runInTemporaryHome runs the message loop on the main thread while body
 * runs on a second thread, so onMessageThread works inside body.
 */
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace bench
{
    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    double millisecondsSince (Clock::time_point start)
    {
        return secondsSince (start) * 1000.0;
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0;

        std::sort (values.begin(), values.end());
        // With an even count this takes the upper middle: {1, 2, 3, 4} gives index 2, so 3.
        return values[values.size() / 2];
    }

    void onMessageThread (std::function<void()> fn)
    {
        // fn and done can live on this stack because wait() blocks until the callback has
        // signalled; calling this from the message thread itself would wait forever.
        juce::WaitableEvent done;
        juce::MessageManager::callAsync (
            [&]
            {
                fn();
                done.signal();
            });
        done.wait();
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            // The condition is tested before the deadline, so one that already holds returns true
            // even with a timeout of 0.
            if (Clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    double timeProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess child;
        const auto start = Clock::now();

        // Failing to start, running past 600000 ms or exiting non-zero all give -1; the time
        // includes process start-up.
        if (! child.start (arguments, 0) || ! child.waitForProcessToFinish (600000) || child.getExitCode() != 0)
            return -1.0;

        return secondsSince (start);
    }

    int runInTemporaryHome (const char* name, const std::function<int (const juce::File& home)>& body)
    {
        auto pattern = std::string ("/tmp/") + name + "-XXXXXX";

        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the made folder's path.
        if (::mkdtemp (pattern.data()) == nullptr)
            return 1;

        const juce::File home (pattern);
        ::setenv ("HOME", pattern.c_str(), 1);
        ::unsetenv ("XDG_CACHE_HOME");
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
        // Not the user's own /run/user/<uid>: a hub of the user's running there
        // would take the measured launches.
        ::setenv ("QUILLON_USUAL_RUNTIME_DIR", (pattern + "/usual-runtime").c_str(), 1);

        auto result = 1;

        {
            const juce::ScopedJuceInitialiser_GUI toolkit;
            auto* messageManager = juce::MessageManager::getInstance();

            std::thread runner (
                [&]
                {
                    result = body (home);
                    // Stopping is posted only after body returns, so the loop ends once body is
                    // done and join() does not wait long.
                    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
                });

            messageManager->runDispatchLoop();
            runner.join();
        }

        home.deleteRecursively();
        return result;
    }

    namespace
    {
        bool passes (double value, const juce::String& target)
        {
            // The limit is the text after the first space: "<= 1.05" gives 1.05; a target with
            // neither prefix passes.
            const auto limit = target.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();

            if (target.startsWith ("<="))
                return value <= limit;

            if (target.startsWith (">="))
                return value >= limit;

            return true;
        }
    }

    bool printTableRow (const TableRow& row)
    {
        // A given ratio wins; otherwise measured 95 against reference 100 gives 0.95, and a
        // missing or non-positive reference gives 0.
        const auto ratio = row.ratio.has_value()                             ? *row.ratio
                           : row.reference.has_value() && *row.reference > 0 ? row.measured / *row.reference
                                                                             : 0.0;
        const auto judged = row.reference.has_value() ? ratio : row.measured;
        const auto met = row.target.isEmpty() || passes (judged, row.target);

        const auto format = [&row] (double value)
        {
            // Under 10 gets two decimals, else one: 9.876 prints "9.88 MB/s".
            return juce::String (value, value < 10 ? 2 : 1) + " " + row.unit;
        };

        std::printf ("table\t%s\t%s\t%s\t%s\t%s\t%s\n", row.figure.toRawUTF8(), format (row.measured).toRawUTF8(),
                     row.reference.has_value() ? format (*row.reference).toRawUTF8() : "",
                     row.reference.has_value() ? juce::String (ratio, ratio < 0.1 ? 3 : 2).toRawUTF8() : "",
                     row.target.toRawUTF8(), row.target.isEmpty() ? "" : (met ? "met" : "MISSED"));
        std::fflush (stdout);
        return met;
    }
}
