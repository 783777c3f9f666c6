#pragma once

#include "ui/Popups.h"
#include "ui/VYXHubLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AppNewVersionComponent;
class NoInternetComponent;
class ShadowComponent;
class WelcomeComponent;
class YourItemComponent;

namespace account
{
    class CodeExchange;
}

// The main window's content: creates every page once, shows one at a time,
// keeps the stack of pages the user moved through, animates every change of
// page (a slide over the dimming layer, or the fade to the product list),
// and turns the action messages of the pages, the application object and
// the hub database into work (actionListenerCallback). At start-up it loads
// the stored tokens, tests the network and starts the first database pass;
// its destructor deletes the database.
//
// Message thread only.
class MainLayoutComponent final : public juce::Component,
                                  public juce::ActionListener,
                                  public juce::ChangeListener,
                                  public juce::Timer
{
public:
    // Its size, and the colour it fills where no page covers it.
    static constexpr int width = 400;
    static constexpr int height = 712;
    static const juce::Colour backgroundColour;

    MainLayoutComponent();
    ~MainLayoutComponent() override;

    // The page of that name, compared exactly; null for any other text.
    // Asking for the self-update page restarts its 60 s timer.
    juce::Component* getPageForName (const juce::String& name);

    void moveForwardTo (const juce::String& name);
    void moveBackwardTo (const juce::String& name);
    void moveBackward();

    // The pages and the application object send their action messages here.
    juce::ActionBroadcaster& getBroadcaster() noexcept { return broadcaster; }

    // How the layout, the download manager and the product list show their
    // alerts; the toolkit's box unless a test records them.
    void setAlertPresenter (hub::AlertSink presenter);

    // Shows the alert through the presenter set last; the download manager's
    // alerts come here (hub::DownloaderConnection).
    void presentAlert (const juce::String& title, const juce::String& message);

    // Bottom first; the last page is the one on top.
    const std::vector<juce::Component*>& getPageStack() const noexcept { return pageStack; }

    // The dispatcher: every message sent on the layout's broadcaster and on
    // the hub database's.
    void actionListenerCallback (const juce::String& message) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The message the application object sends for a sign-in redirect: the
    // code and the state %-escaped, so blanks or quotes in them cannot split
    // or group the words.
    static juce::String makeAccessGrantingMessage (const juce::String& code, const juce::String& state);

private:
    void animateForward (juce::Component* current, juce::Component* target);
    void animateBackward (juce::Component* current, juce::Component* target);
    juce::Component* top() const noexcept;
    bool isOnTop (const juce::Component* page) const noexcept;

    void subscribeToDatabase();
    void login();
    void refresh();
    void logout();
    void accessGranting (const juce::String& code, const juce::String& state);
    void exchangeEnded (bool signedIn);
    void databaseUpdate (const juce::String& argument, bool hasArgument);
    void downloadAll();

    std::unique_ptr<YourItemComponent> productListPage;
    std::unique_ptr<WelcomeComponent> startPage;
    std::unique_ptr<AppNewVersionComponent> appNewVersionPage;
    std::unique_ptr<ShadowComponent> shadow;
    std::unique_ptr<NoInternetComponent> noInternetPage;
    juce::ActionBroadcaster broadcaster;
    VYXHubLookAndFeel lookAndFeel;
    std::vector<juce::Component*> pageStack;

    hub::AlertSink alertPresenter { ui::showAlertAsync };

    // The sign-in code exchange under way, off the message thread.
    std::unique_ptr<account::CodeExchange> codeExchange;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainLayoutComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainLayoutComponent)
};
