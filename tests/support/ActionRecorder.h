#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace testing_support
{
    // Keeps every action message a broadcaster delivers, with its arrival
    // time. Readable from any thread.
    class ActionRecorder final : public juce::ActionListener
    {
    public:
        using Clock = std::chrono::steady_clock;

        void actionListenerCallback (const juce::String& message) override;

        juce::StringArray getMessages() const;

        // How many messages equal this one.
        int count (const juce::String& message) const;

        // The messages whose first word is this one, in order.
        std::vector<juce::String> startingWith (const juce::String& word) const;

        // When the last message with this first word arrived.
        std::optional<Clock::time_point> lastTime (const juce::String& word) const;

    private:
        static juce::String firstWord (const juce::String& message);

        mutable std::mutex lock;
        std::vector<std::pair<juce::String, Clock::time_point>> messages;
    };
}
