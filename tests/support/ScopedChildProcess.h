#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    // A child process that is killed when it goes out of scope, so a test
    // that fails half-way never leaves a program (a hub window on the shared
    // display, say) running for the tests after it.
    class ScopedChildProcess final
    {
    public:
        ScopedChildProcess() = default;
        ~ScopedChildProcess();

        // streamFlags as juce::ChildProcess takes them; 0 lets the child
        // write to the test's own output.
        bool start (const juce::StringArray& arguments, int streamFlags = 0);

        bool isRunning() const;
        bool waitForExit (int timeoutMs);
        juce::uint32 getExitCode() const;
        juce::String readAllOutput();

    private:
        mutable juce::ChildProcess process;
        bool started = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedChildProcess)
    };

    // Runs a program to its end (at most timeoutMs) and returns what it
    // printed; empty when it could not start or did not end in time.
    juce::String runAndReadOutput (const juce::StringArray& arguments, int timeoutMs = 10000);
}
