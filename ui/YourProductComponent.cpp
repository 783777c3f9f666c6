/*
 * Fills the base frame's list box from the hub database's "plugins" and "demos" categories.
 * getNumRows and refreshComponentForRow share countRows and locateRow, so the row count and each
 * row's content always agree. The rows send their messages on rowBroadcaster and the download
 * manager sends on its own broadcaster. actionListenerCallback splits each message into an action
 * word and a title, then starts a download, opens the product menu or re-reads the rows. A
 * download either opens the feed's web address for a browser-only title or adds an item to the
 * downloader, and a failure is reported through alertPresenter.
 */
#include "ui/YourProductComponent.h"

#include "hub/UpdateCandidates.h"
#include "hub/VYXHubDatabase.h"
#include "hub/downloads/DownloadMessages.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/CDataSource.h"
#include "platform/Launcher.h"
#include "ui/ActionWords.h"
#include "ui/BXDownloadCellComponent.h"
#include "ui/BXPluginTitleCellComponent.h"
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"
#include "ui/ProductRowMessages.h"
#include "ui/Utf8Text.h"

#include <memory>

namespace
{
    constexpr int uninstallItem = 1;
    // This is how long stopThread waits for the thread to stop in the destructor.
    constexpr int threadStopTimeoutMs = 1000;

    // This is the title of every alert this list raises.
    const juce::String errorTitle ("Error");
}

YourProductComponent::YourProductComponent (juce::ActionBroadcaster* appBroadcasterToUse)
    : YourComponentBase (appBroadcasterToUse),
      juce::Thread ("YourProductComponent")
{
    // Each download cell gets rowBroadcaster, so its clicks reach actionListenerCallback here.
    rowBroadcaster.addActionListener (this);
    titleLabel.setText (juce::translate ("Your Items"), juce::dontSendNotification);
    // getInstance creates the downloader if it does not exist yet; the destructor uses
    // getInstanceWithoutCreating, so it never creates one just to unregister.
    VYXHubDownloader::getInstance()->broadcaster.addActionListener (this);
    setSize (600, 400);
}

YourProductComponent::~YourProductComponent()
{
    if (auto* downloader = VYXHubDownloader::getInstanceWithoutCreating())
        downloader->broadcaster.removeActionListener (this);

    rowBroadcaster.removeAllActionListeners();
    stopThread (threadStopTimeoutMs);
}

void YourProductComponent::run()
{
}

void YourProductComponent::setAlertPresenter (hub::AlertSink presenter)
{
    alertPresenter = std::move (presenter);
}

void YourProductComponent::refreshList()
{
    busyOverlay->setVisible (false);
    // updateContent makes the list box call getNumRows again and refresh the components of the
    // visible rows.
    listBox->updateContent();
}

int YourProductComponent::countRows (const std::vector<std::int32_t>& plugins, const std::vector<std::int32_t>& demos)
{
    const auto p = (int) plugins.size();
    const auto d = (int) demos.size();
    // With 3 plug-ins and 2 demos this gives 3 + 0 + 1 + 2 = 6. With no plug-ins and 2 demos it
    // gives 0 + 1 + 1 + 2 = 4. With neither it gives 1, the notice alone with no header; with 2
    // plug-ins and no demos it gives 2.
    return p + (p == 0 ? 1 : 0) + (d > 0 ? 1 : 0) + d;
}

YourProductComponent::RowSlot YourProductComponent::locateRow (int row, const std::vector<std::int32_t>& plugins,
                                                               const std::vector<std::int32_t>& demos)
{
    const auto p = (int) plugins.size();

    // A negative row or one past the end gives a default RowSlot, whose kind is none.
    if (! juce::isPositiveAndBelow (row, countRows (plugins, demos)))
        return {};

    // Owned plug-ins, or the notice when there are none, then the header
    // and the demos.
    const auto ownedRows = juce::jmax (p, 1);

    // With 3 plug-ins and 2 demos, rows 0 to 2 are plugins[0] to plugins[2], row 3 is the header,
    // and rows 4 and 5 are demos[4 - 3 - 1] and demos[1]. With no plug-ins, row 0 is the notice,
    // row 1 the header and row 2 demos[0].
    if (row < ownedRows)
        return p > 0 ? RowSlot { RowKind::download, plugins[(size_t) row] } : RowSlot { RowKind::emptyAccount, -1 };

    if (row == ownedRows)
        return { RowKind::header, -1 };

    return { RowKind::download, demos[(size_t) (row - ownedRows - 1)] };
}

int YourProductComponent::getNumRows()
{
    const auto& database = *VYXHubDatabase::getInstance();
    const auto* plugins = database.getCategoryEntries ("plugins");
    const auto* demos = database.getCategoryEntries ("demos");

    // If either category is missing, the list shows no rows.
    return plugins != nullptr && demos != nullptr ? countRows (*plugins, *demos) : 0;
}

juce::Component* YourProductComponent::refreshComponentForRow (int rowNumber, bool,
                                                               juce::Component* existingComponentToUpdate)
{
    // Taking ownership means that every return that does not release the component deletes it,
    // including the early return and the none case.
    std::unique_ptr<juce::Component> existing (existingComponentToUpdate);

    const auto& database = *VYXHubDatabase::getInstance();
    const auto* plugins = database.getCategoryEntries ("plugins");
    const auto* demos = database.getCategoryEntries ("demos");

    if (plugins == nullptr || demos == nullptr)
        return nullptr;

    const auto slot = locateRow (rowNumber, *plugins, *demos);

    switch (slot.kind)
    {
        case RowKind::download:
        {
            // A cell of the right type is reused; otherwise the assignment deletes the old one and
            // puts a new download cell in its place.
            if (dynamic_cast<BXDownloadCellComponent*> (existing.get()) == nullptr)
                existing = std::make_unique<BXDownloadCellComponent> (&rowBroadcaster);

            // entryIndex is the value taken from the category vector, which the cell uses to find
            // its entry.
            static_cast<BXDownloadCellComponent*> (existing.get())->updateFromEntry (slot.entryIndex);
            return existing.release();
        }

        case RowKind::header:
            if (dynamic_cast<BXPluginTitleCellComponent*> (existing.get()) == nullptr)
                existing = std::make_unique<BXPluginTitleCellComponent>();

            return existing.release();

        case RowKind::emptyAccount:
            if (dynamic_cast<BXProdcutVeryFirstRegistrationCellComponent*> (existing.get()) == nullptr)
                existing = std::make_unique<BXProdcutVeryFirstRegistrationCellComponent>();

            return existing.release();

        case RowKind::none:
            break;
    }

    return nullptr;
}

void YourProductComponent::actionListenerCallback (const juce::String& message)
{
    // The first word is the action; the remaining words are joined with single spaces into the
    // argument, the title.
    auto words = ui::splitActionWords (message);

    if (words.isEmpty())
        return;

    const auto action = words[0];
    words.remove (0);
    const auto argument = words.joinIntoString (" ");

    if (action == ui::productRowMessages::download)
        startDownload (argument);
    else if (action == ui::productRowMessages::menu)
        showProductMenu (argument);
    else if (action == hub::downloadMessages::progress || action == hub::downloadMessages::completed)
        listBox->updateContent();
}

void YourProductComponent::startDownload (const juce::String& title)
{
    // Browser-only titles never reach the downloader.
    if (hub::isBrowserOnlyTitle (title.toStdString()))
    {
        openDownloadPage (title);
    }
    else
    {
        auto* downloader = VYXHubDownloader::getInstance();

        // A null item raises no alert. An item that fails to start is reported and then removed,
        // so no item is left behind for it.
        if (auto* item = downloader->addDownload (title); item != nullptr && ! item->start (downloader))
        {
            alertPresenter (errorTitle, juce::translate ("Cannot start downloading the file"));
            downloader->removeItem (title);
        }
    }

    // The rows are re-read on every path, so the cells show the new state.
    listBox->updateContent();
}

void YourProductComponent::openDownloadPage (const juce::String& title)
{
    // Every click opens the page again; the download manager holds nothing
    // for these titles, so the rows and "downloadAll" never see an item.
    // The address comes from the feed: only a web address reaches the
    // browser, never a file, a script or a program path.
    const auto address =
        ui::fromUtf8 (VYXHubDatabase::getInstance()->getFeedValueForTitle (title.toStdString(), DataSourceItemKeyURL));

    // The check comes first and short-circuits, so openUrl never receives an address that is not a
    // web address; either failure raises the same alert.
    if (! platform::isWebAddress (address) || ! platform::openUrl (address))
        alertPresenter (errorTitle, juce::translate ("Cannot start downloading the file"));
}

void YourProductComponent::showProductMenu (const juce::String& title)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (uninstallItem, juce::translate ("Uninstall"), true, false);

    menuPresenter (menu, juce::PopupMenu::Options(),
                   [page = juce::Component::SafePointer<YourProductComponent> (this), title] (int result)
                   {
                       if (page != nullptr)
                           page->onProductMenuResult (result, title);
                   });
}

void YourProductComponent::onProductMenuResult (int result, const juce::String& title)
{
    // A dismissed menu, which reports 0, does nothing.
    if (result != uninstallItem)
        return;

    // Looked up now, in the model of this moment: a pass may have replaced
    // the one the menu was opened on. The record starts the uninstaller
    // through the launcher, never a shell.
    const auto& database = *VYXHubDatabase::getInstance();

    // If the title is no longer found, or its entry has no package, nothing happens and no alert
    // is shown.
    if (const auto* package = database.getEntryPackage (database.findEntryByTitle (title.toStdString())))
        package->runUninstaller();
}
