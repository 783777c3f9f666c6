#pragma once

#include "ui/Popups.h"
#include "ui/UninstallerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The frame of the product list: the title, a menu button whose menu offers
// "Download all updates", the list box and a busy overlay. The rows come
// from a subclass, which is the list box's model through this class.
// Message thread only.
class YourComponentBase : public juce::Component, public juce::ListBoxModel, public juce::Button::Listener
{
public:
    // appBroadcaster: the main layout's broadcaster, not owned; the list menu
    // sends "downloadAll" on it (ui/LayoutMessages.h).
    explicit YourComponentBase (juce::ActionBroadcaster* appBroadcaster);
    ~YourComponentBase() override;

    // Brings the rows up to date with the model; nothing here.
    virtual void refreshList();

    // How menus are shown; the toolkit's asynchronous menu unless replaced.
    void setMenuPresenter (ui::MenuPresenter presenter);

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

    // The menu button opens the list menu.
    void buttonClicked (juce::Button*) override;

protected:
    juce::Label titleLabel;
    std::unique_ptr<juce::ListBox> listBox;
    juce::ImageButton menuButton;
    juce::Image menuIcon;
    juce::ActionBroadcaster* appBroadcaster;
    std::unique_ptr<UninstallerComponent> busyOverlay;
    ui::MenuPresenter menuPresenter { ui::showMenuAsync };

private:
    void onUpdatesMenuResult (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YourComponentBase)
};
