#pragma once

#include "tests/ui/ProductListTest.h"
#include "ui/MainLayoutComponent.h"

#include <memory>
#include <vector>

namespace testing_support
{
    // The main layout as the window holds it, over the stand-in services of
    // the product-list fixture, with the process-wide session, database and
    // download manager, a recording launcher and recorded alerts.
    class LayoutTest : public ProductListTest
    {
    protected:
        void TearDown() override;

        // Builds the layout with the network up or down and, when up, waits
        // until its first pass has been announced.
        void createLayout (bool networkUp);

        // How many "databaseupdate" messages the database has sent so far.
        int countAnnouncements() const;

        // Hands the message to the dispatcher, on the message thread.
        void dispatch (const juce::String& message);

        // The page names of the stack, bottom first.
        juce::StringArray stackNames();

        void waitForAnimations();

        juce::Component* page (const char* name);

        std::unique_ptr<MainLayoutComponent> layout;   // message thread
    };
}
