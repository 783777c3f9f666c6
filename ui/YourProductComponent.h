#pragma once

#include "ui/Popups.h"
#include "ui/YourComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

// The product list, "Your Items": the owned plug-ins, then the "Try Demos"
// header and the demos, from the hub database's categories "plugins" and
// "demos"; an account without owned plug-ins sees a notice in their place.
// It handles its rows' messages ("download <title>", "humberger <title>")
// and the download manager's ("download_progress", "download_completed").
//
// Message thread only. Rows and menus read the model the database's last
// announcement handed over, which no pass rewrites; a menu answered later
// looks its entry up again by title.
class YourProductComponent final : public YourComponentBase, public juce::ActionListener, public juce::Thread
{
public:
    explicit YourProductComponent (juce::ActionBroadcaster* appBroadcaster);
    ~YourProductComponent() override;

    // Hides the busy overlay and re-reads the rows.
    void refreshList() override;

    // How alerts are shown; the toolkit's asynchronous box unless replaced.
    void setAlertPresenter (hub::AlertSink presenter);

    int getNumRows() override;
    juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

    void actionListenerCallback (const juce::String& message) override;

    // Nothing runs on this thread; nothing starts it. Kept on purpose.
    void run() override;

private:
    enum class RowKind
    {
        none,
        download,
        header,
        emptyAccount
    };

    struct RowSlot
    {
        RowKind kind = RowKind::none;
        int entryIndex = -1;   // for download rows
    };

    // What the row shows for these categories (see getNumRows).
    static int countRows (const std::vector<std::int32_t>& plugins, const std::vector<std::int32_t>& demos);
    static RowSlot locateRow (int row, const std::vector<std::int32_t>& plugins,
                              const std::vector<std::int32_t>& demos);

    void startDownload (const juce::String& title);
    void openDownloadPage (const juce::String& title);
    void showProductMenu (const juce::String& title);
    void onProductMenuResult (int result, const juce::String& title);

    juce::ActionBroadcaster rowBroadcaster;
    hub::AlertSink alertPresenter { ui::showAlertAsync };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YourProductComponent)
};
