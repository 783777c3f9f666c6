#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The no-connection page, "VYXHubPageNameNoInternetConnection": an amber
// page with a title and a read-only message. It has no controls and sends
// nothing.
class NoInternetComponent final : public juce::Component
{
public:
    NoInternetComponent (juce::ActionBroadcaster* broadcaster, const juce::String& pageName);

    // The message in English, the key of its translation.
    static const char* const message;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // Kept like every page's; this page sends nothing.
    juce::ActionBroadcaster* broadcaster;
    juce::Label titleLabel;
    juce::TextEditor messageText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoInternetComponent)
};
