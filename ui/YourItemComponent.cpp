/*
 * Builds the product-list page: it owns the product list and a busy overlay, plus an avatar button
 * and a name label that stay hidden until updateUserHeader fills them. refreshPage shows only the
 * overlay while the hub database is busy; otherwise it refreshes the list and then the header. The
 * avatar button builds a new menu each time, holding a user panel, Refresh and Logout. The result
 * comes back through a SafePointer to onAvatarMenuResult, which turns it into a layout message.
 * Menu and alert presenters set on the page are passed on to the product list, so both show them
 * the same way.
 */
#include "ui/YourItemComponent.h"

#include "hub/VYXHubDatabase.h"
#include "ui/LayoutMessages.h"
#include "ui/UserInfoComponent.h"
#include "ui/Utf8Text.h"

namespace
{
    // The ids start at 1 because a dismissed menu reports 0; onAvatarMenuResult acts on neither
    // userPanelItem nor 0.
    enum AvatarMenuItem
    {
        userPanelItem = 1,
        logoutItem = 2,
        refreshItem = 3
    };

    // This is the ideal size the custom panel asks of the menu.
    constexpr int panelWidth = 250;
    constexpr int panelHeight = 75;
}

YourItemComponent::YourItemComponent (juce::ActionBroadcaster* broadcasterToUse, const juce::String& pageName)
    : juce::Component (pageName),
      productList (std::make_unique<YourProductComponent> (broadcasterToUse)),
      busyOverlay (std::make_unique<UninstallerComponent>()),
      broadcaster (broadcasterToUse)
{
    addAndMakeVisible (*productList);

    avatarButton.addListener (this);
    // Both header parts are added hidden and only become visible in updateUserHeader.
    addChildComponent (avatarButton);
    addChildComponent (nameLabel);
    // The overlay is added last, so it lies above the list and the header in z-order.
    addChildComponent (*busyOverlay);
}

YourItemComponent::~YourItemComponent()
{
    avatarButton.removeListener (this);
    busyOverlay.reset();
    productList.reset();
}

void YourItemComponent::setMenuPresenter (ui::MenuPresenter presenter)
{
    // The list gets a copy before the move below; the other order would hand it a moved-from
    // presenter.
    productList->setMenuPresenter (presenter);
    menuPresenter = std::move (presenter);
}

void YourItemComponent::setAlertPresenter (hub::AlertSink presenter)
{
    productList->setAlertPresenter (std::move (presenter));
}

void YourItemComponent::refreshPage()
{
    // During a pass only the overlay changes; the list and the header keep what they showed
    // before.
    if (VYXHubDatabase::getInstance()->isBusy())
    {
        busyOverlay->setVisible (true);
        return;
    }

    busyOverlay->setVisible (false);
    productList->refreshList();
    updateUserHeader();
}

void YourItemComponent::updateUserHeader()
{
    const auto& database = *VYXHubDatabase::getInstance();
    const auto avatar = database.getUserAvatar();
    const juce::Colour none (0x00000000);

    // The same avatar serves the normal, over and down states, with a transparent overlay colour
    // so it is not tinted. It is scaled to the 20 px button with its proportions kept, and a hit
    // threshold of 0 lets a click anywhere in the button count.
    avatarButton.setImages (false, true, true, avatar, 1.0f, none, avatar, 1.0f, none, avatar, 1.0f, none, 0.0f);
    avatarButton.setVisible (true);

    nameLabel.setText (ui::fromUtf8 (database.getUserFullName()), juce::dontSendNotification);
    nameLabel.setVisible (true);
}

void YourItemComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void YourItemComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    avatarButton.setBounds (20, 10, 20, 20);

    // The avatar is 20 wide, so the name starts at x 45; at a width of 600 the label is 600 - 45 -
    // 140 = 415 wide.
    const auto nameLeft = avatarButton.getWidth() + 25;
    nameLabel.setBounds (nameLeft, 10, w - nameLeft - 140, 20);

    // The list runs from y 20 to the bottom, so its height is h - 20.
    productList->setBounds (0, 20, w, h - 20);
    busyOverlay->setBounds (0, 0, w, h);
}

void YourItemComponent::buttonClicked (juce::Button* button)
{
    if (button != &avatarButton)
        return;

    const auto& database = *VYXHubDatabase::getInstance();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    // A panel of its own for every opening, with the values of this moment.
    // The menu only borrows it: the result handler owns it, and the toolkit
    // deletes the handler, and with it the panel, once the menu has closed.
    auto panel = std::make_shared<UserInfoComponent> (database.getUserFullName(), database.getUserEmail(),
                                                      database.getUserAvatar());
    panel->setLookAndFeel (&getLookAndFeel());

    // False means clicking the panel does not choose an item or close the menu.
    menu.addCustomItem (userPanelItem, *panel, panelWidth, panelHeight, false, nullptr, {});
    menu.addSeparator();
    menu.addItem (refreshItem, juce::translate ("Refresh"), true, false);
    menu.addSeparator();
    menu.addItem (logoutItem, juce::translate ("Logout"), true, false);
    menu.addSeparator();

    // The menu opens at the avatar button.
    menuPresenter (menu, juce::PopupMenu::Options().withTargetComponent (&avatarButton),
                   [page = juce::Component::SafePointer<YourItemComponent> (this), panel] (int result)
                   {
                       // Capturing panel keeps it alive for as long as the handler exists;
                       // ignoreUnused only silences the compiler warning.
                       juce::ignoreUnused (panel);

                       if (page != nullptr)
                           page->onAvatarMenuResult (result);
                   });
}

void YourItemComponent::onAvatarMenuResult (int result)
{
    // Without a broadcaster, no menu choice has any effect.
    if (broadcaster == nullptr)
        return;

    if (result == logoutItem)
        broadcaster->sendActionMessage (ui::layoutMessages::logout);
    else if (result == refreshItem)
        broadcaster->sendActionMessage (ui::layoutMessages::refresh);
}
