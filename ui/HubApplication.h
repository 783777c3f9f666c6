#pragma once

#include "platform/InstanceHandover.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& title);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    // The per-user single-instance hand-over, claimed before the toolkit
    // starts (see main) and listened to from initialise on.
    static platform::InstanceHandover& getInstanceHandover();

private:
    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VYX_HubApplication)
};

juce::JUCEApplicationBase* createApplication();
