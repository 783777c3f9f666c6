/*
 * Checks how the main layout moves between pages: the stack it keeps, where pages sit before,
 * during and after a slide, and how the product list fades in. The layout is 400 by 712, so a page
 * entering from the right starts at x 400, and the page it covers rests at x -100, a quarter of
 * the width. An unnamed child acts as a dimming layer that sits just behind the incoming page and
 * goes to the back once the slide ends. Moves run inside the fixture's run, and waitForAnimations
 * lets them finish before stackNames is compared with the stack built by the helper.
 */
#include "hub/VYXHubDatabase.h"
#include "tests/ui/LayoutTest.h"
#include "ui/PageNames.h"

using testing_support::LayoutTest;
using UiLayoutNavigation = LayoutTest;

namespace
{
    namespace names = ui::pageNames;

    // Turns a list of page names into the StringArray form that stackNames returns.
    juce::StringArray stack (std::initializer_list<const char*> pages)
    {
        juce::StringArray result;

        for (const auto* name : pages)
            result.add (name);

        return result;
    }
}

TEST_F (UiLayoutNavigation, StartsOnTheStartPageAndPassesOnlyWithTheNetworkUp)
{
    AccountSession::getInstance()->logout();
    createLayout (true);

    EXPECT_EQ (stackNames(), stack ({ names::start }));
    // One signed-out pass reports code 2 and nothing else.
    EXPECT_EQ (databaseLog.getMessages(), juce::StringArray ("databaseupdate 2")) << "one pass, signed out";

    // Drops the first layout before building a second one with the network down.
    run ([this] { layout.reset(); });
    createLayout (false);

    EXPECT_EQ (stackNames(), stack ({ names::start, names::noInternetConnection }));
    run (
        [this]
        {
            EXPECT_FALSE (VYXHubDatabase::getInstance()->isThreadRunning());
            EXPECT_EQ (layout->getPageForName (names::noInternetConnection)->getBounds(),
                       juce::Rectangle<int> (0, 0, 400, 712));
            // The covered start page rests a quarter of the 400 width to the left.
            EXPECT_EQ (layout->getPageForName (names::start)->getX(), -100);
        });
    // The log still holds only the first layout's message: without the network no pass starts.
    EXPECT_EQ (databaseLog.getMessages(), juce::StringArray ("databaseupdate 2")) << "no pass without the network";
}

TEST_F (UiLayoutNavigation, SlidesMoveByTheWidthAndAQuarterOverTheDimmingLayer)
{
    AccountSession::getInstance()->logout();
    createLayout (true);

    juce::Component* shadow = nullptr;

    run (
        [&]
        {
            // The dimming layer is the one child without a name.
            for (auto* child : layout->getChildren())
                if (child->getName().isEmpty())
                    shadow = child;

            layout->moveForwardTo (names::appNewVersion);

            auto* target = layout->getPageForName (names::appNewVersion);
            // The target starts one full width to the right.
            EXPECT_EQ (target->getPosition(), juce::Point<int> (400, 0)) << "starts right of the layout";
            EXPECT_EQ (shadow->getAlpha(), 0.0f);
            // Directly below the target in z-order, so it dims the page being covered but not the
            // incoming one.
            EXPECT_EQ (layout->getIndexOfChildComponent (shadow) + 1, layout->getIndexOfChildComponent (target))
                << "the shadow lies directly behind the target";
        });

    waitForAnimations();
    run (
        [&]
        {
            EXPECT_EQ (layout->getPageForName (names::appNewVersion)->getPosition(), juce::Point<int> (0, 0));
            // The covered page has moved by a quarter width, -100.
            EXPECT_EQ (layout->getPageForName (names::start)->getPosition(), juce::Point<int> (-100, 0));
            EXPECT_EQ (shadow->getAlpha(), 1.0f);
            EXPECT_EQ (layout->getIndexOfChildComponent (shadow), 0) << "at rest the shadow goes to the back";

            layout->moveBackwardTo (names::start);
            // A backward slide starts with the start page still at -100. Once it finishes, the
            // start page is at 0 and the other page is back at 400.
            EXPECT_EQ (layout->getPageForName (names::start)->getPosition(), juce::Point<int> (-100, 0));
        });

    waitForAnimations();
    run (
        [&]
        {
            EXPECT_EQ (layout->getPageForName (names::start)->getPosition(), juce::Point<int> (0, 0));
            EXPECT_EQ (layout->getPageForName (names::appNewVersion)->getPosition(), juce::Point<int> (400, 0));
            EXPECT_EQ (shadow->getAlpha(), 0.0f);
        });
    EXPECT_EQ (stackNames(), stack ({ names::start }));
}

TEST_F (UiLayoutNavigation, TheProductListFadesInOverTheStartPage)
{
    AccountSession::getInstance()->logout();
    createLayout (true);

    run (
        [this]
        {
            layout->moveForwardTo (names::productList);
            auto* list = layout->getPageForName (names::productList);
            EXPECT_TRUE (list->isVisible());
            // The list is shown at once over the full bounds but starts mostly transparent and
            // fades in, without sliding.
            EXPECT_LT (list->getAlpha(), 0.5f);
            EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (0, 0, 400, 712));
        });

    waitForAnimations();
    run (
        [this]
        {
            EXPECT_EQ (layout->getPageForName (names::productList)->getAlpha(), 1.0f);
            // The start page stays visible at 0 behind the list, so it is not shifted by a quarter
            // width.
            EXPECT_TRUE (layout->getPageForName (names::start)->isVisible()) << "stays behind the list";
            EXPECT_EQ (layout->getPageForName (names::start)->getPosition(), juce::Point<int> (0, 0));
        });
    EXPECT_EQ (stackNames(), stack ({ names::start, names::productList }));
}

TEST_F (UiLayoutNavigation, TheStackFollowsEveryMove)
{
    createLayout (false);

    struct Case
    {
        const char* what;
        std::function<void (MainLayoutComponent&)> move;
        juce::StringArray expected;
    };

    // Cases run in order on one layout, each starting from the stack the previous one left.
    // Forward to a page already on the stack pushes another copy of it. Backward to a page lower
    // down pops the pages above it. Backward to a page not on the stack pushes it. The start page
    // is never popped. Page names must match exactly, and unknown names leave the stack as it is.
    const Case cases[] = {
        { "forward to the start page over the no-connection page", [] (auto& l) { l.moveForwardTo (names::start); },
          stack ({ names::start, names::noInternetConnection, names::start }) },
        { "backward to a page lower down", [] (auto& l) { l.moveBackwardTo (names::noInternetConnection); },
          stack ({ names::start, names::noInternetConnection }) },
        { "backward to a page not on the stack pushes it", [] (auto& l) { l.moveBackwardTo (names::appNewVersion); },
          stack ({ names::start, names::noInternetConnection, names::appNewVersion }) },
        { "one page back", [] (auto& l) { l.moveBackward(); }, stack ({ names::start, names::noInternetConnection }) },
        { "back to the start page", [] (auto& l) { l.moveBackwardTo (names::start); }, stack ({ names::start }) },
        { "the start page alone stays", [] (auto& l) { l.moveBackwardTo (names::start); }, stack ({ names::start }) },
        { "no page below the start page", [] (auto& l) { l.moveBackward(); }, stack ({ names::start }) },
        { "a name in other case names no page", [] (auto& l) { l.moveForwardTo ("vyxhubpagenamestart"); },
          stack ({ names::start }) },
        { "an unknown name", [] (auto& l) { l.moveBackwardTo ("VYXHubPageNameSettings"); }, stack ({ names::start }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        run ([&] { c.move (*layout); });
        waitForAnimations();
        EXPECT_EQ (stackNames(), c.expected);
    }
}
