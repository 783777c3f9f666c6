/*
 * Wraps a juce::ChildProcess with a started flag that the queries check first, so a process that
 * never started reports not running, no finished wait and no output. The destructor kills a child
 * that is still running and waits up to 5 seconds for it to end. runAndReadOutput combines these
 * steps: it starts the program with stdout captured, reads everything, then requires the program
 * to exit within the timeout.
 */
#include "tests/support/ScopedChildProcess.h"

namespace testing_support
{
    ScopedChildProcess::~ScopedChildProcess()
    {
        if (started && process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }
    }

    bool ScopedChildProcess::start (const juce::StringArray& arguments, int streamFlags)
    {
        // A failed start leaves started false, so the destructor does not try to kill anything.
        started = process.start (arguments, streamFlags);
        return started;
    }

    bool ScopedChildProcess::isRunning() const
    {
        return started && process.isRunning();
    }

    bool ScopedChildProcess::waitForExit (int timeoutMs)
    {
        return started && process.waitForProcessToFinish (timeoutMs);
    }

    juce::uint32 ScopedChildProcess::getExitCode() const
    {
        return process.getExitCode();
    }

    juce::String ScopedChildProcess::readAllOutput()
    {
        return started ? process.readAllProcessOutput() : juce::String();
    }

    juce::String runAndReadOutput (const juce::StringArray& arguments, int timeoutMs)
    {
        ScopedChildProcess child;

        if (! child.start (arguments, juce::ChildProcess::wantStdOut))
            return {};

        // Output is read before the exit wait, and the result is empty unless the child also ends
        // within timeoutMs.
        auto output = child.readAllOutput();
        return child.waitForExit (timeoutMs) ? output : juce::String();
    }
}
