#pragma once

#include "ui/LauncherHyperlinkButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

// The start page, "VYXHubPageNameStart": a background picture with, at
// different times, a busy bar, the login button with the sign-up link below
// it, and a status text. The dispatcher decides what shows through the three
// setters; the page itself only shows the busy bar once, 1400 ms after it was
// built, when the login controls are still hidden. Its only message is
// "login", sent on the layout's broadcaster (ui/LayoutMessages.h).
class WelcomeComponent final : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    // The encoded background picture; the built-in one unless a test gives
    // another.
    struct Picture
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    static Picture builtInPicture();

    WelcomeComponent (juce::ActionBroadcaster* broadcaster, const juce::String& pageName,
                      Picture picture = builtInPicture());
    ~WelcomeComponent() override;

    // Shows or hides the login button and the sign-up link together.
    void setLoginControlsVisible (bool shouldBeVisible);
    void setBusyVisible (bool shouldBeVisible);
    // Sets the text without a change message and shows or hides it. While a
    // notice stands, an empty or hidden text shows the notice instead.
    void setStatusText (const juce::String& text, bool shouldBeVisible);

    // A text that stands on the page, with the login controls and without the
    // busy bar, wherever the dispatcher leaves the status text empty, until
    // the login button is clicked. Empty takes it away.
    void setNotice (const juce::String& text);

    // Non-empty: a sign-in started here cannot come back to this hub, so the
    // login button makes this text the notice instead of sending "login".
    void setLoginRefusal (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

private:
    juce::ActionBroadcaster* broadcaster;
    std::unique_ptr<juce::ProgressBar> busyBar;
    juce::TextButton loginButton;
    juce::TextEditor statusText;
    ui::LauncherHyperlinkButton signUpLink;
    // Outside 0 to 1, so the bar shows its moving stripes and never a fraction.
    double busyProgress = 2.0;
    juce::String notice;
    juce::String loginRefusal;

    void showStatusText (const juce::String& text, bool shouldBeVisible);

    // Starts decoding and halving the picture on a thread of its own, once.
    void prepareBackground();
    // Fits the sign-up link to its text, below the status text's lines.
    void placeSignUpLink();

    Picture picture;
    // Prepared from the moment the page is on a screen, so that neither the
    // decoding nor the halving holds up the message thread at the first
    // paint, which takes the result (waiting for the rest of the work when it
    // is not done yet). Only the halved picture is kept.
    std::future<juce::Image> preparedBackground;
    bool backgroundPrepared = false;
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeComponent)
};
