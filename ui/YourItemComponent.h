#pragma once

#include "ui/Popups.h"
#include "ui/UninstallerComponent.h"
#include "ui/YourProductComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The product-list page, "VYXHubPageNameProductList": a header with the
// user's round avatar and full name over the product list, and a busy
// overlay over everything while the hub database runs a pass. The avatar
// opens a menu with the user's name and e-mail address, "Refresh" and
// "Logout", which send "refresh" and "logout" on the layout's broadcaster
// (ui/LayoutMessages.h).
//
// Message thread only.
class YourItemComponent final : public juce::Component, public juce::Button::Listener
{
public:
    // broadcaster: the main layout's, not owned; the page and its list send
    // their messages on it. pageName becomes the component's name.
    YourItemComponent (juce::ActionBroadcaster* broadcaster, const juce::String& pageName);
    ~YourItemComponent() override;

    // While a database pass runs: shows the overlay and changes nothing else.
    // Otherwise: hides it, re-reads the list and fills the header.
    void refreshPage();

    // Shows the user's square avatar (drawn round) and full name; the header
    // stays hidden until the first call.
    void updateUserHeader();

    // How menus and alerts are shown, here and in the list; the toolkit's
    // asynchronous ones unless replaced.
    void setMenuPresenter (ui::MenuPresenter presenter);
    void setAlertPresenter (hub::AlertSink presenter);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The avatar button opens the avatar menu.
    void buttonClicked (juce::Button*) override;

private:
    void onAvatarMenuResult (int result);

    std::unique_ptr<YourProductComponent> productList;
    std::unique_ptr<UninstallerComponent> busyOverlay;
    juce::ImageButton avatarButton;
    juce::Label nameLabel;
    juce::ActionBroadcaster* broadcaster;
    ui::MenuPresenter menuPresenter { ui::showMenuAsync };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YourItemComponent)
};
