#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace hub
{
    // Shows an alert titled title with the message and one "OK" button,
    // never waiting; called on the message thread. The program shows the
    // toolkit's asynchronous box; tests record.
    using AlertSink = std::function<void (const juce::String& title, const juce::String& message)>;
}
