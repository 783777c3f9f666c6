#include "ui/HubApplication.h"
#include "platform/ApplicationInfo.h"
#include "ui/BrowserEmulation.h"
#include "ui/JapaneseTypeface.h"
#include "ui/MainLayoutComponent.h"
#include "ui/SignInRedirect.h"
#include "ui/Translations.h"

#include "platform/UserLanguage.h"
#include "platform/UserValueStore.h"

VYX_HubApplication::VYX_HubApplication() = default;

VYX_HubApplication::~VYX_HubApplication()
{
    mainWindow.reset();
}

const juce::String VYX_HubApplication::getApplicationName()
{
    return platform::applicationName;
}

const juce::String VYX_HubApplication::getApplicationVersion()
{
    return platform::applicationVersion;
}

// The toolkit's own lock on Linux is one file for every user of the machine
// and its hand-over never delivers, so the per-user hand-over in main decides
// "already running" before the toolkit is asked.
bool VYX_HubApplication::moreThanOneInstanceAllowed()
{
    return true;
}

platform::InstanceHandover& VYX_HubApplication::getInstanceHandover()
{
    static platform::InstanceHandover handover (platform::applicationName);
    return handover;
}

void VYX_HubApplication::initialise (const juce::String&)
{
    getInstanceHandover().listen (
        [] (const juce::String& commandLine)
        {
            juce::MessageManager::callAsync (
                [commandLine]
                {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->anotherInstanceStarted (commandLine);
                });
        });

    ui::installTranslationsFor (platform::getUserLanguage());

    platform::UserValueStore registry;
    ui::writeBrowserEmulationValue (registry, getApplicationName());

    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getApplicationVersion());
}

void VYX_HubApplication::shutdown()
{
    getInstanceHandover().stop();
    mainWindow.reset();
}

void VYX_HubApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    const auto redirect = ui::parseSignInRedirect (commandLine);

    if (! redirect.has_value() || mainWindow == nullptr)
        return;

    mainWindow->toFront (true);

    if (auto* layout = dynamic_cast<MainLayoutComponent*> (mainWindow->getContentComponent()))
        layout->getBroadcaster().sendActionMessage (
            MainLayoutComponent::makeAccessGrantingMessage (redirect->code, redirect->state));
}

void VYX_HubApplication::systemRequestedQuit()
{
    quit();
}

VYX_HubApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colours::lightgrey, DocumentWindow::closeButton, false)
{
    if (platform::getUserLanguage().startsWith ("ja"))
        getLookAndFeel().setDefaultSansSerifTypefaceName (
            ui::chooseJapaneseTypefaceName (juce::Font::findAllTypefaceNames()));

    setUsingNativeTitleBar (true);
    setContentOwned (new MainLayoutComponent(), true);
    centreWithSize (getWidth(), getHeight());

    // On the desktop only now, at its final size: on this platform a window
    // placed there at construction can be seen for a moment at the toolkit's
    // default size while the layout is being built.
    addToDesktop (getDesktopWindowStyleFlags());
    setVisible (true);
}

void VYX_HubApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

juce::JUCEApplicationBase* createApplication()
{
    return new VYX_HubApplication();
}
