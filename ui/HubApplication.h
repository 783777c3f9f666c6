#pragma once

#include "hub/DownloaderConnection.h"
#include "platform/InstanceHandover.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MainLayoutComponent;

class VYX_HubApplication final : public juce::JUCEApplication
{
public:
    VYX_HubApplication();
    ~VYX_HubApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Shows itself at once, empty, at the layout's size and in its colour;
    // the layout follows as soon as that empty window is on the screen, so
    // nothing but the window comes before the first paint.
    class MainWindow final : public juce::DocumentWindow, private juce::ComponentPeer::VBlankListener
    {
    public:
        // afterFirstPaint runs on the message thread just before the layout
        // is built, afterLayoutBuilt right after.
        MainWindow (const juce::String& title, std::function<void()> afterFirstPaint,
                    std::function<void (MainLayoutComponent&)> afterLayoutBuilt);
        ~MainWindow() override;

        // The layout, built now when it is not there yet.
        MainLayoutComponent& getLayout();

        void closeButtonPressed() override;
        void paint (juce::Graphics&) override;

    private:
        void onVBlank() override;
        void buildLayoutSoon();

        std::function<void()> afterFirstPaint;
        std::function<void (MainLayoutComponent&)> afterLayoutBuilt;
        // Made with the layout; a member, so it goes before the layout
        // deletes the database.
        std::unique_ptr<hub::DownloaderConnection> downloads;
        bool painted = false;
        bool waitingForFirstPaint = false;
        const juce::uint32 shownAt = juce::Time::getMillisecondCounter();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    // The per-user single-instance hand-over, claimed before the toolkit
    // starts (see main) and listened to once the window has been painted.
    static platform::InstanceHandover& getInstanceHandover();

private:
    // The translations, the hand-over's listener and the browser-emulation
    // value, once the window has been painted and before the layout is built.
    void startAfterFirstPaint();
    // What the start page says about this launch's sign-ins.
    void tellStartPage (MainLayoutComponent&);

    std::unique_ptr<MainWindow> mainWindow;
    juce::String launchCommandLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VYX_HubApplication)
};

juce::JUCEApplicationBase* createApplication();
