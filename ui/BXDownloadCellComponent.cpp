/*
 * Draws and fills one product row. updateFromEntry reads the database entry, its installation
 * record and the downloader's item, writes the progress value and picks a state. setState then
 * shows one of the action button, the menu button or the progress bar, and colours the button. The
 * bar reads the progress member itself, and clicks leave as action messages on the owner
 * broadcaster.
 */
#include "ui/BXDownloadCellComponent.h"

#include "hub/VYXHubDatabase.h"
#include "hub/downloads/DownloadItem.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/CDataSource.h"
#include "ui/JapaneseTypeface.h"
#include "ui/MenuIcon.h"
#include "ui/ProductRowMessages.h"
#include "ui/Utf8Text.h"

namespace
{
    const juce::Colour rowBackground { 0xff282828 };
    const juce::Colour plateWithoutPicture { 0xff303239 };
    const juce::Colour progressColour { 0xffe9465d };

    // From here on the bar shows its moving stripes: the installer is being
    // unpacked and started.
    constexpr double lastPercent = 0.99;
    // ProgressBar draws its moving stripes for a value outside 0 to 1; a fraction of 0.995 becomes
    // 1.1.
    constexpr double stripes = 1.1;

    // The button colour, the text colour and an untranslated label, chosen per state in setState.
    struct ButtonLook
    {
        juce::Colour button, text;
        const char* label;
    };
}

BXDownloadCellComponent::BXDownloadCellComponent (juce::ActionBroadcaster* ownerToUse)
    : owner (ownerToUse)
{
    // The row itself takes no clicks, so presses on it reach the component behind; its buttons
    // still get theirs.
    setInterceptsMouseClicks (false, true);

    titleLabel.setFont (ui::boldFont (juce::Font (20.0f)));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe6e6e6));
    titleLabel.setJustificationType (juce::Justification::bottomLeft);
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    subtitleLabel.setJustificationType (juce::Justification::topLeft);
    subtitleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (subtitleLabel);

    actionButton.setButtonText (juce::translate ("Download"));
    actionButton.addListener (this);
    addAndMakeVisible (actionButton);

    menuIcon = ui::getMenuIcon();
    ui::setMenuButtonImages (menuButton, menuIcon);
    menuButton.addListener (this);
    addAndMakeVisible (menuButton);

    // The bar holds a reference to progress, so updateFromEntry only writes the member.
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    progressBar->setPercentageDisplay (false);
    addChildComponent (*progressBar);
}

BXDownloadCellComponent::~BXDownloadCellComponent()
{
    actionButton.removeListener (this);
    menuButton.removeListener (this);
    progressBar.reset();
}

void BXDownloadCellComponent::setState (int state)
{
    // Relies on the states being the contiguous values 0 to 5.
    if (state < Download || state > TryDemo)
        return;

    // Downloaded (4), for example, shows the menu button alone and returns before any colour is
    // set.
    const auto withButton = state == Download || state == Update || state == TryDemo;
    menuButton.setVisible (state == Installed || state == Downloaded);
    actionButton.setVisible (withButton);
    progressBar->setVisible (state == Downloading);

    if (! withButton)
        return;

    const auto look =
        state == Download ? ButtonLook { juce::Colour (0xffffffff), juce::Colour (0xff000000), "Download" }
        : state == Update ? ButtonLook { juce::Colour (0xfff5f5f5), juce::Colour (0xff000000), "Update" }
                          : ButtonLook { juce::Colour (0xfff08a36), juce::Colour (0xffffffff), "Try Demo" };

    actionButton.setColour (juce::TextButton::buttonColourId, look.button);
    actionButton.setColour (juce::TextButton::textColourOnId, look.text);
    actionButton.setColour (juce::TextButton::textColourOffId, look.text);
    actionButton.setButtonText (juce::translate (look.label));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, progressColour);
}

void BXDownloadCellComponent::updateFromEntry (int entryIndex)
{
    // The model the last announcement handed over: whole and unchanging
    // until the next one, so nothing here races a database pass.
    const auto& database = *VYXHubDatabase::getInstance();
    const auto* entry = database.getEntry (entryIndex);
    const auto* package = entry != nullptr ? entry->package.get() : nullptr;

    if (package == nullptr)
    {
        titleLabel.setText ("----", juce::dontSendNotification);
        subtitleLabel.setText ({}, juce::dontSendNotification);
        setState (Installed);
        return;
    }

    const auto title = ui::fromUtf8 (entry->title);
    const auto feedVersion = database.getFeedValue (entryIndex, DataSourceItemKeyVersion);
    const auto textColour = database.getEntryTextColour (entryIndex);

    titleLabel.setColour (juce::Label::textColourId, textColour);
    subtitleLabel.setColour (juce::Label::textColourId, textColour);
    titleLabel.setText (title, juce::dontSendNotification);
    productImage = database.getEntryImage (entryIndex);

    // State and progress are atomics the download threads write; each is
    // read once here.
    auto downloadState = (int) DownloadItem::Idle;
    // Reset first, so a row with no download item shows an empty bar.
    progress = 0.0;

    if (const auto* item = VYXHubDownloader::getInstance()->findItem (entry->title))
    {
        const auto fraction = item->getProgress();
        progress = fraction > lastPercent ? stripes : fraction;
        downloadState = item->getState();
    }

    const auto isDemo = entry->kind == HubEntry::Kind::Demo;

    // A running download wins over a completed one, and both over the version test, so a completed
    // download shows Installed whatever compareVersion returns.
    if (package->installed)
    {
        if (downloadState == DownloadItem::Downloading)
            setState (Downloading);
        else if (downloadState == DownloadItem::Completed)
            setState (Installed);
        else if (package->compareVersion (feedVersion) > 0)
            setState (Update);
        else
            setState (Installed);

        const auto installedText = juce::translate ("version ") + package->version + juce::translate (" installed");
        subtitleLabel.setText (isDemo ? "Demo " + installedText : installedText, juce::dontSendNotification);
    }
    else
    {
        // A finished download not yet seen as installed gives Downloaded; otherwise demos offer
        // Try Demo and owned items Download.
        if (downloadState == DownloadItem::Downloading)
            setState (Downloading);
        else if (downloadState == DownloadItem::Completed)
            setState (Downloaded);
        else
            setState (isDemo ? TryDemo : Download);

        subtitleLabel.setText (juce::translate ("Not installed"), juce::dontSendNotification);
    }

    repaint();
}

void BXDownloadCellComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (rowBackground);

    juce::Path plate;
    // Inset 6 px on the left and 3 px elsewhere: for a 400 by 80 row the plate spans x 6 to 397
    // and y 3 to 77, and everything after is clipped to it.
    plate.addRoundedRectangle (6.0f, 3.0f, (float) (w - 9), (float) (h - 6), 6.0f);
    g.reduceClipRegion (plate);

    if (productImage.getWidth() > 0)
    {
        // Scaled to the row's width from the top-left corner: an 800-pixel-wide picture in a
        // 400-pixel row is drawn at half size, its lower part cut by the plate.
        const auto scale = (float) w / (float) productImage.getWidth();
        g.drawImageTransformed (productImage, juce::AffineTransform::scale (scale));
    }
    else
    {
        g.fillAll (plateWithoutPicture);
    }
}

void BXDownloadCellComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The title sits above the middle line and the subtitle below it: for h = 80 the title takes y
    // 0 to 44 and the subtitle starts at 44.
    const auto m = h / 2;

    titleLabel.setBounds (14, 0, w - 28, m + 4);
    subtitleLabel.setBounds (14, m + 4, w - 28, m);

    // The Japanese subtitles ("…がインストールされています") are longer than the
    // room beside the button the geometry leaves for the English ones: with
    // that face they end before the button and are squeezed to fit.
    if (ui::drawsWithLanguageFace (subtitleLabel.getFont()))
    {
        // Ends 4 px before the button's left edge at w - 94, counting from x 14: a 400-pixel row
        // gives 288. jmax keeps narrow rows at 0, and the text may shrink to 70 %.
        subtitleLabel.setSize (juce::jmax (0, w - 94 - 14 - 4), m);
        subtitleLabel.setMinimumHorizontalScale (0.7f);
    }
    // Button and bar share the right-hand slot, centred on m; setState never shows both.
    actionButton.setBounds (w - 94, m - 15, 80, 30);
    menuButton.setBounds (w - 34, m - 10, 20, 20);
    progressBar->setBounds (w - 94, m - 3, 80, 6);
}

void BXDownloadCellComponent::buttonClicked (juce::Button* button)
{
    if (owner == nullptr)
        return;

    // The title comes from the label, so a row without a package sends "----"; a title with blanks
    // spans several words once the message is split at blanks.
    if (button == &actionButton)
        owner->sendActionMessage (juce::String (ui::productRowMessages::download) + " " + titleLabel.getText());
    else if (button == &menuButton)
        owner->sendActionMessage (juce::String (ui::productRowMessages::menu) + " " + titleLabel.getText());
}
