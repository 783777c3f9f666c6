#pragma once

#include "bench/BenchSupport.h"

#include <juce_core/juce_core.h>

namespace bench
{
    // A program started for one measurement, with the environment of this
    // process and its output dropped; interrupted (as Ctrl+C would) and, when
    // it does not end, killed at the end of its scope.
    class MeasuredProgram final
    {
    public:
        MeasuredProgram() = default;
        ~MeasuredProgram();

        // Notes the time and starts the program. False when it cannot start.
        bool start (const juce::File& program);

        int getPid() const noexcept { return pid; }

        // Milliseconds since the moment just before the program was started.
        double millisecondsSinceStart() const;

        // Its resident memory (VmRSS) in bytes; 0 when it cannot be read.
        juce::int64 residentBytes() const;

        // Interrupts it and waits for its end (killed after timeoutMs). True
        // when it ended by itself with status 0.
        bool stop (int timeoutMs = 10000);

    private:
        int pid = -1;
        Clock::time_point started;

        JUCE_DECLARE_NON_COPYABLE (MeasuredProgram)
    };
}
