#pragma once

#include <juce_events/juce_events.h>

namespace bench
{
    // The longest stall of the message thread: a timer that ticks every
    // tickMs on it and keeps the longest gap between two ticks. The toolkit
    // posts a tick only once the last one was delivered, so a gap is the
    // time the thread was busy elsewhere plus at most one tick.
    //
    // Message thread only.
    class StallMeter final : private juce::Timer
    {
    public:
        static constexpr int tickMs = 2;

        ~StallMeter() override { stopTimer(); }

        void begin()
        {
            longest = 0;
            last = 0;
            startTimer (tickMs);
        }

        // The longest gap since begin, in milliseconds.
        double end()
        {
            stopTimer();
            return longest;
        }

    private:
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (last > 0)
                longest = juce::jmax (longest, now - last);

            last = now;
        }

        double longest = 0;
        double last = 0;
    };
}
