#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One row of the product list for a hub entry (an owned plug-in or a demo):
// the item's picture on a rounded plate, its title, its installation state,
// and, depending on that state, an action button ("Download", "Update",
// "Try Demo"), a small progress bar or a menu button. Clicks go to the list
// as "download <title>" and "humberger <title>" on the owner broadcaster
// (ui/ProductRowMessages.h).
//
// Message thread only. The row keeps nothing between fills: updateFromEntry
// reads the entry, its installation record, its feed version and its
// download item afresh each time the list re-reads the row.
class BXDownloadCellComponent final : public juce::Component, public juce::Button::Listener
{
public:
    // The look of a row.
    enum DownloadCellState
    {
        Download = 0,      // owned item not installed: "Download"
        Update = 1,        // installed, the feed has a newer version: "Update"
        Installed = 2,     // menu button only
        Downloading = 3,   // progress bar only
        Downloaded = 4,    // download completed, installation not yet detected: menu button only
        TryDemo = 5        // demo not installed: "Try Demo"
    };

    // owner: the list's row broadcaster; not owned, and must outlive the row.
    explicit BXDownloadCellComponent (juce::ActionBroadcaster* owner);
    ~BXDownloadCellComponent() override;

    // Applies a DownloadCellState; any other value changes nothing.
    void setState (int state);

    // Refills the row from the hub entry with this index. An index outside
    // the entries, or an entry without an installation record, shows "----"
    // and the Installed look.
    void updateFromEntry (int entryIndex);

    // The value the progress bar shows: the download's fraction, 1.1 (the
    // moving stripes) from the last percent on, 0 without a download.
    double getProgress() const noexcept { return progress; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    juce::Label titleLabel;
    juce::Label subtitleLabel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    juce::Image productImage;
    juce::TextButton actionButton;
    juce::ImageButton menuButton;
    juce::Image menuIcon;
    double progress = 0.0;
    juce::ActionBroadcaster* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BXDownloadCellComponent)
};
