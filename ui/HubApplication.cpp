#include "ui/HubApplication.h"
#include "platform/ApplicationInfo.h"
#include "ui/BrowserEmulation.h"
#include "ui/JapaneseTypeface.h"
#include "ui/SignInRedirect.h"
#include "ui/Translations.h"

#include "platform/UserLanguage.h"
#include "platform/UserValueStore.h"

namespace
{
    // Stands in the window until the main layout takes its place.
    class PlaceholderContent final : public juce::Component
    {
    public:
        PlaceholderContent() { setSize (400, 712); }
    };
}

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
    const auto code = ui::parseSignInRedirect (commandLine);

    if (! code.has_value() || mainWindow == nullptr)
        return;

    mainWindow->toFront (true);

    // The code goes to the main layout's broadcaster once the layout is the
    // window's content; a plain content receives nothing.
}

void VYX_HubApplication::systemRequestedQuit()
{
    quit();
}

VYX_HubApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colours::lightgrey, DocumentWindow::closeButton, true)
{
    if (platform::getUserLanguage().startsWith ("ja"))
        getLookAndFeel().setDefaultSansSerifTypefaceName (
            ui::chooseJapaneseTypefaceName (juce::Font::findAllTypefaceNames()));

    setUsingNativeTitleBar (true);
    setContentOwned (new PlaceholderContent(), true);
    centreWithSize (getWidth(), getHeight());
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
