#include "ui/HubApplication.h"
#include "platform/ApplicationInfo.h"
#include "ui/BrowserEmulation.h"
#include "ui/JapaneseTypeface.h"
#include "ui/MainLayoutComponent.h"
#include "ui/PageNames.h"
#include "ui/SignInRedirect.h"
#include "ui/Translations.h"
#include "ui/WelcomeComponent.h"
#include "ui/X11Display.h"

#include "platform/UserLanguage.h"
#include "platform/UserValueStore.h"

#include <cstdio>
#include <utility>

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

void VYX_HubApplication::initialise (const juce::String& commandLine)
{
    // A window made without a display crashes; a later launch could not be
    // handed to this one either. Said on whichever thread finds it out.
    const auto giveUpDisplay = []
    {
        std::fprintf (stderr, "%s: %s\n", platform::applicationName, ui::describeMissingX11Display().toRawUTF8());
        getInstanceHandover().stop();
    };

    if (! ui::openX11Display (giveUpDisplay))
    {
        giveUpDisplay();
        setApplicationReturnValue (1);
        quit();
        return;
    }

    launchCommandLine = commandLine;

    // Nothing but the window before its first paint.
    mainWindow = std::make_unique<MainWindow> (
        getApplicationName() + " " + getApplicationVersion(), [this] { startAfterFirstPaint(); },
        [this] (MainLayoutComponent& layout) { tellStartPage (layout); });
}

void VYX_HubApplication::tellStartPage (MainLayoutComponent& layout)
{
    auto* start = dynamic_cast<WelcomeComponent*> (layout.getPageForName (ui::pageNames::start));

    if (start == nullptr)
        return;

    // No running hub took this launch's command line, or main would have ended.
    const auto notices = ui::noticesForLaunch (launchCommandLine, getInstanceHandover().takesHandOvers());
    start->setLoginRefusal (notices.loginRefusal);

    if (notices.notice.isNotEmpty())
        start->setNotice (notices.notice);
}

void VYX_HubApplication::startAfterFirstPaint()
{
    ui::installTranslationsFor (platform::getUserLanguage());

    // Launches made until now have queued on the socket claimed in main.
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

    platform::UserValueStore registry;
    ui::writeBrowserEmulationValue (registry, getApplicationName());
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
    mainWindow->getLayout().getBroadcaster().sendActionMessage (
        MainLayoutComponent::makeAccessGrantingMessage (redirect->code, redirect->state));
}

void VYX_HubApplication::systemRequestedQuit()
{
    quit();
}

VYX_HubApplication::MainWindow::MainWindow (const juce::String& title, std::function<void()> afterFirstPaintToUse,
                                           std::function<void (MainLayoutComponent&)> afterLayoutBuiltToUse)
    : DocumentWindow (title, MainLayoutComponent::backgroundColour, DocumentWindow::closeButton, false),
      afterFirstPaint (std::move (afterFirstPaintToUse)),
      afterLayoutBuilt (std::move (afterLayoutBuiltToUse))
{
    setUsingNativeTitleBar (true);
    centreWithSize (MainLayoutComponent::width, MainLayoutComponent::height);

    // On the desktop only now, at its final size: on this platform a window
    // placed there at construction can be seen for a moment at the toolkit's
    // default size.
    addToDesktop (getDesktopWindowStyleFlags());
    setVisible (true);

    if (auto* peer = getPeer())
    {
        peer->addVBlankListener (this);
        waitingForFirstPaint = true;
    }
    else
    {
        buildLayoutSoon();
    }
}

VYX_HubApplication::MainWindow::~MainWindow()
{
    if (auto* peer = getPeer(); peer != nullptr && waitingForFirstPaint)
        peer->removeVBlankListener (this);
}

MainLayoutComponent& VYX_HubApplication::MainWindow::getLayout()
{
    if (auto* layout = dynamic_cast<MainLayoutComponent*> (getContentComponent()))
        return *layout;

    if (afterFirstPaint != nullptr)
        std::exchange (afterFirstPaint, nullptr)();

    ui::useTypefaceForLanguage (getLookAndFeel(), platform::getUserLanguage());

    // At the window's size already, so the window keeps its place.
    auto* layout = new MainLayoutComponent();
    setContentOwned (layout, true);

    // Downloads take their installers from the feed the database holds and
    // show their failures as the layout's alerts.
    downloads = std::make_unique<hub::DownloaderConnection> (
        [layout] (const juce::String& title, const juce::String& message) { layout->presentAlert (title, message); });

    if (afterLayoutBuilt != nullptr)
        std::exchange (afterLayoutBuilt, nullptr) (*layout);

    return *layout;
}

void VYX_HubApplication::MainWindow::paint (juce::Graphics& g)
{
    DocumentWindow::paint (g);
    painted = true;
}

// The toolkit leaves a painted picture in the X connection's buffer until the
// next frame's tick sends it, and that tick calls this before it does: the
// layout is built from a message posted here, after the picture has gone. Built
// right after the paint, it would hold the window's first picture back for as
// long as it takes. Half a second without a paint builds it all the same.
void VYX_HubApplication::MainWindow::onVBlank()
{
    if (! painted && juce::Time::getMillisecondCounter() - shownAt < 500)
        return;

    if (auto* peer = getPeer())
        peer->removeVBlankListener (this);

    waitingForFirstPaint = false;
    buildLayoutSoon();
}

void VYX_HubApplication::MainWindow::buildLayoutSoon()
{
    juce::MessageManager::callAsync (
        [window = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (window != nullptr)
                window->getLayout();
        });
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
