/*
 * Records action-listener messages with their steady-clock arrival times under one mutex, so the
 * callback on the delivering thread and queries from the test thread never see the vector while it
 * is changing. Each query takes the lock and scans the whole list. startingWith and lastTime match
 * on the text before the first space.
 */
#include "tests/support/ActionRecorder.h"

namespace testing_support
{
    void ActionRecorder::actionListenerCallback (const juce::String& message)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Appending keeps the list in arrival order, which lastTime relies on when it scans from
        // the back.
        messages.emplace_back (message, Clock::now());
    }

    juce::StringArray ActionRecorder::getMessages() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::StringArray texts;

        for (const auto& entry : messages)
            texts.add (entry.first);

        return texts;
    }

    int ActionRecorder::count (const juce::String& message) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto found = 0;

        for (const auto& entry : messages)
            if (entry.first == message)
                ++found;

        return found;
    }

    std::vector<juce::String> ActionRecorder::startingWith (const juce::String& word) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<juce::String> found;

        for (const auto& entry : messages)
            if (firstWord (entry.first) == word)
                found.push_back (entry.first);

        return found;
    }

    std::optional<ActionRecorder::Clock::time_point> ActionRecorder::lastTime (const juce::String& word) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (firstWord (it->first) == word)
                return it->second;

        return std::nullopt;
    }

    juce::String ActionRecorder::firstWord (const juce::String& message)
    {
        // With no space, the whole message is its first word: "open" gives "open", and "open file"
        // also gives "open".
        return message.upToFirstOccurrenceOf (" ", false, false);
    }
}
