#pragma once

#include "hub/downloads/AlertSink.h"
#include "hub/downloads/InstallerCheck.h"
#include "platform/FileDownload.h"
#include "ui/LauncherHyperlinkButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// The self-update page, "VYXHubPageNameAppNewVersion": says that a newer hub
// exists and offers a Download button, which fetches the hub's installer into
// the download folder the one way installers are fetched
// (hub::makeInstallerDownload), and starts it through the launcher. When
// the count to the fallback runs out before the download has passed half-way,
// a text and an "Open Browser" link to the account service's manual-download
// page appear as well; they stay for the page's life. The page sends nothing.
//
// Threads: everything runs on the message thread except the two download
// callbacks, which run on the download's thread. They store the progress,
// start a fetched installer, and post the rest (the bar, the timer, the
// alerts) to the message thread.
class AppNewVersionComponent final : public juce::Component,
                                     public juce::Button::Listener,
                                     public platform::FileDownload::Listener,
                                     public juce::Timer
{
public:
    struct Options
    {
        std::function<hub::InstallerSource()> installer;   // asked at every click of Download
        hub::AlertSink alertSink;                          // given the title "Error" and a message
        int fallbackDelayMs = 0;                           // 0: defaultFallbackDelayMs
    };

    static constexpr int defaultFallbackDelayMs = 60000;

    // The page as the program uses it: the installer from the hub database,
    // alerts in the toolkit's asynchronous box, the fallback after 60 s.
    // The count does not start here.
    AppNewVersionComponent (juce::ActionBroadcaster* broadcaster, const juce::String& pageName);

    // The same with test doubles: an empty member keeps the program's choice.
    AppNewVersionComponent (juce::ActionBroadcaster* broadcaster, const juce::String& pageName, Options options);

    // Cancels a download still running and waits for its thread.
    ~AppNewVersionComponent() override;

    // Starts the count to the fallback again from zero (the layout does so on
    // every lookup of this page); the same as startTimer with the delay.
    void restartFallbackTimer();

    // The download's fraction from 0 to 1, or -1 while its length is unknown
    // (not announced, or announced as 0). Any thread.
    double getProgress() const noexcept { return progressValue.load(); }

    // The hub database's self-update item (VYXHubDatabase::getInstance).
    static hub::InstallerSource getInstallerFromDatabase();

    // An asynchronous box with the warning icon and one "OK" button.
    static void showAlertBox (const juce::String& title, const juce::String& message);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    // Download thread.
    void progress (platform::FileDownload*, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (platform::FileDownload*, bool success) override;

private:
    void startDownload();
    void raiseAlert (const juce::String& message);

    // A download's reports, on the message thread.
    void showProgress();
    void endDownload (bool success, bool answered);

    // Kept like every page's; this page sends nothing.
    juce::ActionBroadcaster* broadcaster;

    juce::Label titleLabel;
    juce::TextButton downloadButton;
    juce::TextEditor messageText;
    juce::TextEditor fallbackText;
    ui::LauncherHyperlinkButton openBrowserLink;
    juce::File targetFile;
    std::unique_ptr<juce::ProgressBar> progressBar;

    // Written by the download thread; the bar reads shownProgress, a copy
    // made on the message thread.
    std::atomic<double> progressValue { 0.0 };
    double shownProgress = 0.0;

    const std::function<hub::InstallerSource()> installer;
    const hub::AlertSink alertSink;
    const int fallbackDelayMs;

    // Made on the message thread; the download thread only copies it.
    juce::Component::SafePointer<AppNewVersionComponent> self;

    // Last: deleting it waits for callbacks that read the members above.
    std::unique_ptr<platform::FileDownload> downloadTask;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppNewVersionComponent)
};
