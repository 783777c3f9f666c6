#include "ui/AppNewVersionComponent.h"

#include "catalogue/DownloadFolder.h"
#include "hub/VYXHubDatabase.h"
#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "ui/JapaneseTypeface.h"

namespace
{
    // Past this fraction the fallback is no longer offered.
    constexpr double halfWay = 0.5;
}

AppNewVersionComponent::AppNewVersionComponent (juce::ActionBroadcaster* broadcasterToKeep,
                                                const juce::String& pageName)
    : AppNewVersionComponent (broadcasterToKeep, pageName, Options {})
{
}

AppNewVersionComponent::AppNewVersionComponent (juce::ActionBroadcaster* broadcasterToKeep,
                                                const juce::String& pageName, Options options)
    : juce::Component (pageName),
      broadcaster (broadcasterToKeep),
      // Given at construction: the toolkit's URL assignment (setURL) copies
      // an empty block with a null memcpy, which UBSan rejects.
      openBrowserLink (juce::translate ("Open Browser"),
                       juce::URL (platform::settings::accountServiceRoot() + "static_pages/3")),
      installer (options.installer ? std::move (options.installer) : getInstallerFromDatabase),
      alertSink (options.alertSink ? std::move (options.alertSink) : showAlertBox),
      fallbackDelayMs (options.fallbackDelayMs > 0 ? options.fallbackDelayMs : defaultFallbackDelayMs)
{
    juce::ignoreUnused (broadcaster);

    // The title is the same in every language.
    titleLabel.setText ("New Version Available", juce::dontSendNotification);
    titleLabel.setFont (ui::boldFont (juce::Font (28.0f)));
    addAndMakeVisible (titleLabel);

    downloadButton.addListener (this);
    downloadButton.setButtonText (juce::translate ("Download"));
    addAndMakeVisible (downloadButton);

    messageText.setMultiLine (true, true);
    messageText.setReadOnly (true);
    messageText.setText (juce::translate ("Newer version of this app is available. Please download and install."),
                         false);
    addAndMakeVisible (messageText);

    progressBar = std::make_unique<juce::ProgressBar> (shownProgress);
    progressBar->setPercentageDisplay (false);
    addChildComponent (*progressBar);

    // These two join the page when the count runs out.
    fallbackText.setMultiLine (true, true);
    fallbackText.setReadOnly (true);
    fallbackText.setText (juce::translate ("If the download button does not work, you can also download the new "
                                           "version via your browser."),
                          false);

    openBrowserLink.setFont (juce::Font (20.0f, juce::Font::plain), false, juce::Justification::topRight);

    self = this;
}

AppNewVersionComponent::~AppNewVersionComponent()
{
    stopTimer();
    broadcaster = nullptr;
    progressBar.reset();

    // Waits for a running download's thread, whose callbacks read members.
    downloadTask.reset();
}

void AppNewVersionComponent::restartFallbackTimer()
{
    startTimer (fallbackDelayMs);
}

hub::InstallerSource AppNewVersionComponent::getInstallerFromDatabase()
{
    const auto* database = VYXHubDatabase::getInstance();
    return { database->getSelfUpdateURL(), database->getSelfUpdateLength() };
}

void AppNewVersionComponent::showAlertBox (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void AppNewVersionComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void AppNewVersionComponent::resized()
{
    const auto bounds = getBounds();
    const auto x = bounds.getX() + 20;
    const auto width = bounds.getWidth() - 40;

    titleLabel.setBounds (x, bounds.getY() + 50, width, 30);
    messageText.setBounds (x, titleLabel.getBottom() + 10, width, 60);
    downloadButton.setBounds (x, messageText.getBottom() + 20, width, 60);
    progressBar->setBounds (x, messageText.getBottom() + 100, width, 14);

    // The lower two rows stand on the page's bottom edge, a text's height apart.
    fallbackText.setSize (width, 60);
    const auto rowHeight = fallbackText.getHeight();
    fallbackText.setBounds (x, bounds.getHeight() - 2 * rowHeight - 20, width, rowHeight);
    openBrowserLink.setBounds (x, bounds.getHeight() - rowHeight - 20, width, rowHeight);
}

void AppNewVersionComponent::buttonClicked (juce::Button* button)
{
    if (button == &downloadButton)
        startDownload();
}

void AppNewVersionComponent::timerCallback()
{
    stopTimer();

    // A download past half-way may have ticked here before its stop arrived.
    if (progressValue.load() > halfWay)
        return;

    addAndMakeVisible (fallbackText);
    addAndMakeVisible (openBrowserLink);
}

void AppNewVersionComponent::startDownload()
{
    const auto source = installer();
    targetFile = hub::getInstallerFile (prepareDownloadFolder(), source.address);

    // A click comes only while no download runs: the button is shown again
    // by a download's last post, so nothing the task a failed click left
    // behind posted is still on its way.
    downloadTask.reset();
    progressValue = 0.0;
    shownProgress = 0.0;

    // An address an installer may not come from is refused before anything
    // is sent.
    downloadTask = hub::makeInstallerDownload (source, targetFile, this);

    if (! downloadTask->start())
    {
        raiseAlert ("Cannot download the file");
        return;
    }

    // Callbacks may have come already; what they posted arrives after this.
    downloadButton.setVisible (false);
    progressBar->setVisible (true);
}

void AppNewVersionComponent::raiseAlert (const juce::String& message)
{
    alertSink ("Error", message);
}

void AppNewVersionComponent::progress (platform::FileDownload*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // No fraction without a length: the bar shows its moving stripes.
    progressValue = totalLength > 0 ? (double) bytesDownloaded / (double) totalLength : -1.0;

    juce::MessageManager::callAsync (
        [page = self]
        {
            if (auto* component = page.getComponent())
                component->showProgress();
        });
}

void AppNewVersionComponent::finished (platform::FileDownload* download, bool success)
{
    // Kept only when whole and accepted by the installer check. The hub
    // keeps running; whether the installer started is not looked at.
    if (success)
        platform::startFile (download->getTargetLocation());

    juce::MessageManager::callAsync (
        [page = self, success, answered = download->statusCode() != 0]
        {
            if (auto* component = page.getComponent())
                component->endDownload (success, answered);
        });
}

void AppNewVersionComponent::showProgress()
{
    shownProgress = progressValue.load();

    if (shownProgress > halfWay)
        stopTimer();
}

void AppNewVersionComponent::endDownload (bool success, bool answered)
{
    progressBar->setVisible (false);

    if (success)
        return;

    // Nothing answered: where the toolkit's download would have failed at
    // the click, so the page offers the button again.
    if (! answered)
    {
        downloadButton.setVisible (true);
        raiseAlert ("Cannot connect to the Internet");
        return;
    }

    raiseAlert ("Cannot download the file");
}
