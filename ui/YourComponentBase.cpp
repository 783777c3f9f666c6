/*
 * Builds the frame of a list page: a title, a list box that uses this object as its model, a menu
 * button and a busy overlay that starts hidden and covers the whole page. The base model has no
 * rows, so subclasses override the row methods to fill the list. The menu button opens a one-item
 * popup through menuPresenter. The choice comes back through a SafePointer, so a page deleted
 * while its menu is open ignores the result. Choosing the item sends downloadAll on the app
 * broadcaster.
 */
#include "ui/YourComponentBase.h"

#include "hub/UpdateCandidates.h"
#include "hub/VYXHubDatabase.h"
#include "hub/feed/CDataSource.h"
#include "ui/JapaneseTypeface.h"
#include "ui/LayoutMessages.h"
#include "ui/MenuIcon.h"

namespace
{
    const juce::Colour pageColour { 0xff282828 };
    constexpr int rowHeight = 80;
    // This is the menu's result id. It is not zero, because a popup menu that is dismissed without
    // a choice reports 0.
    constexpr int updatesItem = 1;
}

YourComponentBase::YourComponentBase (juce::ActionBroadcaster* appBroadcasterToUse)
    : appBroadcaster (appBroadcasterToUse)
{
    titleLabel.setFont (ui::boldFont (juce::Font (28.0f)));
    addAndMakeVisible (titleLabel);

    // Passing this makes the page the list's model, so the list calls the virtual getNumRows and
    // refreshComponentForRow that subclasses override.
    listBox = std::make_unique<juce::ListBox> ("Table", this);
    listBox->setRowHeight (rowHeight);
    addAndMakeVisible (*listBox);

    menuIcon = ui::getMenuIcon();
    ui::setMenuButtonImages (menuButton, menuIcon);
    menuButton.addListener (this);
    addAndMakeVisible (menuButton);

    auto* viewport = listBox->getViewport();
    viewport->setScrollBarThickness (4);
    viewport->getVerticalScrollBar().setAutoHide (false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffdcdcdc));

    // The overlay is added hidden; YourProductComponent::refreshList hides it again after a
    // refresh.
    busyOverlay = std::make_unique<UninstallerComponent>();
    addChildComponent (*busyOverlay);

    setSize (300, 300);
}

YourComponentBase::~YourComponentBase()
{
    menuButton.removeListener (this);
    busyOverlay.reset();
    listBox.reset();
}

void YourComponentBase::refreshList()
{
}

void YourComponentBase::setMenuPresenter (ui::MenuPresenter presenter)
{
    menuPresenter = std::move (presenter);
}

void YourComponentBase::paint (juce::Graphics& g)
{
    g.fillAll (pageColour);
}

void YourComponentBase::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // With the title at y 30 and 30 tall, the menu button sits at y 30 + 15 - 10 = 35, centred on
    // the title, 40 px in from the right edge.
    titleLabel.setBounds (15, 30, w - 40, 30);

    const auto t = titleLabel.getY();
    const auto th = titleLabel.getHeight();

    menuButton.setBounds (w - 40, t + th / 2 - 10, 20, 20);
    // The list starts 10 px below the title, at y 70, and is h - 80 tall, which leaves 10 px at
    // the bottom; at a height of 300 it runs from 70 to 290.
    listBox->setBounds (0, t + th + 10, w, h - t - th - 20);
    // The overlay takes the full page, title and menu button included.
    busyOverlay->setBounds (0, 0, w, h);
}

int YourComponentBase::getNumRows()
{
    return 0;
}

void YourComponentBase::paintListBoxItem (int, juce::Graphics& g, int, int, bool)
{
    g.fillAll (pageColour);
}

// The list box hands ownership of the offered component to this method, so returning nullptr
// without deleting it would leak it.
juce::Component* YourComponentBase::refreshComponentForRow (int, bool, juce::Component* existingComponentToUpdate)
{
    delete existingComponentToUpdate;
    return nullptr;
}

void YourComponentBase::buttonClicked (juce::Button* button)
{
    if (button != &menuButton)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Whether the item is enabled is decided when the menu opens, from the update candidates at
    // that moment.
    menu.addItem (updatesItem, juce::translate ("Download all updates"),
                  ! hub::findUpdateCandidates (*VYXHubDatabase::getInstance()).empty(), false);

    // The page may be deleted before the menu closes; the SafePointer then reads null and the
    // result is dropped.
    menuPresenter (menu, juce::PopupMenu::Options(),
                   [page = juce::Component::SafePointer<YourComponentBase> (this)] (int result)
                   {
                       if (page != nullptr)
                           page->onUpdatesMenuResult (result);
                   });
}

void YourComponentBase::onUpdatesMenuResult (int result)
{
    // A dismissed menu, which reports 0, or a page without a broadcaster sends nothing.
    if (result == updatesItem && appBroadcaster != nullptr)
        appBroadcaster->sendActionMessage (ui::layoutMessages::downloadAll);
}
