// The product-list page: its header, its busy overlay during a database
// pass and its avatar menu, over the hub database the stand-in services feed.
#include "tests/ui/ProductListTest.h"
#include "tests/ui/ProductRowTestSupport.h"
#include "ui/UninstallerComponent.h"
#include "ui/UserInfoComponent.h"
#include "ui/YourItemComponent.h"
#include "ui/YourProductComponent.h"

using testing_support::findChild;
using testing_support::MenuItemView;

namespace
{
    // Red counts the column and green the row, so a pixel tells where it came from.
    std::string positionPicture (int width, int height)
    {
        // Each pixel gets red equal to its column and green equal to its row, so for the 60 by 20
        // case the pixel at (30, 10) is coloured (30, 10, 0); the uint8 casts wrap past 255, which
        // the sizes used here never reach.
        juce::Image image (juce::Image::RGB, width, height, false);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) x, (juce::uint8) y, (juce::uint8) 0));

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string ((const char*) out.getData(), out.getDataSize());
    }

    std::string profile (const std::string& name, const std::string& email, const std::string& root)
    {
        // The JSON is joined by plain concatenation with no escaping, so names and emails must not
        // contain quotes or backslashes; the avatar path is appended to the root with no separator
        // added.
        return R"({"fullname":")" + name + R"(","email":")" + email + R"(","avatar":")" + root
               + R"(avatars/user.png"})";
    }

    // Only direct children that are Labels are read, in the order getChildren gives, so
    // comparisons against a StringArray depend on the panel's child order and miss any nested
    // labels.
    juce::StringArray labelTexts (juce::Component& component)
    {
        juce::StringArray texts;

        for (auto* child : component.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());

        return texts;
    }
}

class UiProductPage : public testing_support::ProductListTest
{
protected:
    // The page is built on the message thread after the base fixture, with the recorders as menu
    // and alert presenters so menus are captured instead of shown; its 400 by 712 size is what the
    // bounds checks below expect.
    void SetUp() override
    {
        ProductListTest::SetUp();

        run (
            [this]
            {
                page = std::make_unique<YourItemComponent> (layoutBroadcaster.get(), "VYXHubPageNameProductList");
                page->setLookAndFeel (lookAndFeel.get());
                page->setMenuPresenter (menus.presenter());
                page->setAlertPresenter (alerts.presenter());
                page->setBounds (0, 0, 400, 712);
            });
    }

    void TearDown() override
    {
        run (
            [this]
            {
                // Recorded menus are dropped first, while the page and the look-and-feel still
                // exist, and the look-and-feel is detached before the page is destroyed.
                menus.shown.clear();
                page->setLookAndFeel (nullptr);
                page.reset();
            });

        ProductListTest::TearDown();
    }

    // Each accessor returns the first child of that type that findChild finds; the child-order
    // test checks the page has exactly four children.
    juce::ImageButton& avatarButton() { return *findChild<juce::ImageButton> (*page); }
    juce::Label& nameLabel() { return *findChild<juce::Label> (*page); }
    UninstallerComponent& overlay() { return *findChild<UninstallerComponent> (*page); }
    YourProductComponent& list() { return *findChild<YourProductComponent> (*page); }

    // All fields are filled in one message-thread call, so they describe the same moment.
    struct Seen
    {
        bool avatar, name, overlay;
        juce::String nameText;
        bool listHasRows;
    };

    Seen see()
    {
        Seen seen {};

        run (
            [&]
            {
                // listHasRows is true when the ListBox has a component for row 0, meaning at least
                // one row is showing.
                seen = { avatarButton().isVisible(), nameLabel().isVisible(), overlay().isVisible(),
                         nameLabel().getText(),
                         findChild<juce::ListBox> (list())->getComponentForRowNumber (0) != nullptr };
            });

        return seen;
    }

    // Clicks the avatar and gives the menu it would show.
    std::vector<MenuItemView> openAvatarMenu()
    {
        // The count is taken before the click, so waiting for one more detects this click's menu
        // even when earlier menus are still unanswered.
        const auto before = countMenus();
        run ([this] { avatarButton().triggerClick(); });
        EXPECT_TRUE (testing_support::waitUntil ([&] { return countMenus() == before + 1; }));

        std::vector<MenuItemView> items;
        run ([&] { items = testing_support::describeMenu (menus.shown.back().menu); });
        return items;
    }

    // The recorder is only touched on the message thread, so even a plain size read goes through
    // run.
    size_t countMenus()
    {
        size_t count = 0;
        run ([&] { count = menus.shown.size(); });
        return count;
    }

    // Answers one of the shown menus; the toolkit then lets go of its handler.
    void answerMenu (size_t index, int result)
    {
        run (
            [&]
            {
                // The entry is moved out and erased before onResult runs; the index counts the
                // menus still shown, so answering index 1 leaves the older menu at index 0.
                auto shown = std::move (menus.shown[index]);
                menus.shown.erase (menus.shown.begin() + (long) index);
                shown.onResult (result);
            });
    }

    void waitForAvatar (int updatesBefore)
    {
        // Callers take the update count before the pass and pass it in, so an update that happened
        // earlier cannot satisfy the wait.
        ASSERT_TRUE (testing_support::waitUntil ([&] { return countAvatarUpdates() > updatesBefore; }));
    }

    testing_support::MenuRecorder menus;   // message thread
    std::unique_ptr<YourItemComponent> page;
};

TEST_F (UiProductPage, TheHeaderWaitsForTheFirstUpdate)
{
    run (
        [this]
        {
            EXPECT_EQ (page->getName(), "VYXHubPageNameProductList");
            EXPECT_FALSE (avatarButton().isVisible()) << "so the avatar menu cannot be opened";
            EXPECT_FALSE (nameLabel().isVisible());
            EXPECT_FALSE (overlay().isVisible());
            EXPECT_TRUE (list().isVisible());

            // The avatar is 20 by 20 at (20, 10) with the name label starting at x 45 beside it;
            // the list starts at y 20 and the overlay spans the whole page.
            EXPECT_EQ (avatarButton().getBounds(), juce::Rectangle<int> (20, 10, 20, 20));
            EXPECT_EQ (nameLabel().getBounds(), juce::Rectangle<int> (45, 10, 215, 20));
            EXPECT_EQ (list().getBounds(), juce::Rectangle<int> (0, 20, 400, 692));
            EXPECT_EQ (overlay().getBounds(), juce::Rectangle<int> (0, 0, 400, 712));

            // Front to back: overlay, name, avatar, list.
            const auto& children = page->getChildren();
            // getChildren lists children from back to front, so index 3 is the frontmost.
            ASSERT_EQ (children.size(), 4);
            EXPECT_EQ (children[0], &list());
            EXPECT_EQ (children[1], &avatarButton());
            EXPECT_EQ (children[2], &nameLabel());
            EXPECT_EQ (children[3], &overlay());
        });
}

TEST_F (UiProductPage, TheOverlayCoversTheWholePass)
{
    setOwnedProducts ({ 0 });
    // The 1.5 second feed delay keeps the pass running; waiting for the feed request makes sure
    // the pass has reached the update service before the page refreshes.
    updates.setFeedDelay (1500);
    run ([] { VYXHubDatabase::getInstance()->startRefresh(); });
    ASSERT_TRUE (testing_support::waitUntil (
        [this]
        {
            const auto requests = server.getRequests();
            return std::any_of (requests.begin(), requests.end(),
                                [] (const standin::Request& r) { return r.path == standin::UpdateStandIn::feedPath; });
        }));

    run ([this] { page->refreshPage(); });
    auto seen = see();
    EXPECT_TRUE (seen.overlay);
    EXPECT_FALSE (seen.avatar) << "the header is left as it is";
    EXPECT_FALSE (seen.name);
    EXPECT_FALSE (seen.listHasRows) << "the list is left as it is";

    // The overlay stays shown after the pass ends because the page only changes when refreshPage
    // is called.
    ASSERT_TRUE (testing_support::waitUntil ([this] { return databaseLog.getMessages().contains ("databaseupdate"); }));
    EXPECT_TRUE (see().overlay) << "only the next refresh hides it";

    run ([this] { page->refreshPage(); });
    seen = see();
    EXPECT_FALSE (seen.overlay);
    EXPECT_TRUE (seen.avatar);
    EXPECT_TRUE (seen.name);
    EXPECT_EQ (seen.nameText, "Stand-in User");
    EXPECT_TRUE (seen.listHasRows);
}

TEST_F (UiProductPage, TheAvatarMenuSendsRefreshAndLogout)
{
    ASSERT_EQ (runPass(), "databaseupdate");
    run ([this] { page->refreshPage(); });

    // Result 0 is a dismissal and 1 is the id of the custom panel item; only 2 and 3 map to
    // messages.
    const struct
    {
        int result;
        const char* message;
    } cases[] = {
        { 0, nullptr },   // dismissed
        { 1, nullptr },   // the panel picks nothing
        { 2, "logout" },
        { 3, "refresh" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        const auto sent = layoutLog.getMessages().size();

        const auto items = openAvatarMenu();
        // The panel is created at each opening, so its pointer is taken from the items themselves;
        // the empty check keeps a missing menu a failed assertion instead of an out-of-range read.
        const std::vector<MenuItemView> expected {
            { 1, "", true, false, items.empty() ? nullptr : items[0].custom },
            { 0, "", true, true, nullptr },
            { 3, "Refresh", true, false, nullptr },
            { 0, "", true, true, nullptr },
            { 2, "Logout", true, false, nullptr },
            { 0, "", true, true, nullptr },
        };
        ASSERT_EQ (items, expected);

        // The SafePointer becomes null once the panel is deleted, which is how the test sees it
        // go.
        juce::Component::SafePointer<juce::Component> panel (items[0].custom);

        run (
            [&]
            {
                auto* info = dynamic_cast<UserInfoComponent*> (panel.getComponent());
                ASSERT_NE (info, nullptr);
                EXPECT_EQ (labelTexts (*info), juce::StringArray ({ "Stand-in User", "user@example.com" }));
                EXPECT_EQ (menus.shown.back().options.getTargetComponent(), &avatarButton());
            });

        // Each case has exactly one menu open, so index 0 answers it and leaves the recorder empty
        // for the next case.
        answerMenu (0, c.result);
        testing_support::flushMessageThread();

        EXPECT_EQ (panel, nullptr) << "the panel goes with the menu";

        if (c.message == nullptr)
        {
            EXPECT_EQ (layoutLog.getMessages().size(), sent);
        }
        else
        {
            ASSERT_TRUE (testing_support::waitUntil ([&] { return layoutLog.getMessages().size() == sent + 1; }));
            EXPECT_EQ (layoutLog.getMessages()[sent], c.message);
        }
    }
}

TEST_F (UiProductPage, EachOpeningShowsThatMomentsValues)
{
    ASSERT_EQ (runPass(), "databaseupdate");
    run ([this] { page->refreshPage(); });
    const auto first = openAvatarMenu();

    // After the profile changes and a new pass runs, the second opening must show the new values
    // while the first panel keeps the old ones.
    accounts.setProfile (profile ("Other Name", "other@example.com", server.getRootUrl()));
    ASSERT_EQ (runPass(), "databaseupdate");
    const auto second = openAvatarMenu();

    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());
    juce::Component::SafePointer<juce::Component> firstPanel (first[0].custom), secondPanel (second[0].custom);
    EXPECT_NE (firstPanel.getComponent(), secondPanel.getComponent());

    run (
        [&]
        {
            EXPECT_EQ (labelTexts (*firstPanel), juce::StringArray ({ "Stand-in User", "user@example.com" }));
            EXPECT_EQ (labelTexts (*secondPanel), juce::StringArray ({ "Other Name", "other@example.com" }));
        });

    // Answering the newer menu first shows that each panel is deleted with its own menu and not
    // with the others.
    answerMenu (1, 0);
    EXPECT_NE (firstPanel, nullptr);
    EXPECT_EQ (secondPanel, nullptr);
    answerMenu (0, 0);
    EXPECT_EQ (firstPanel, nullptr);
}

TEST_F (UiProductPage, TheAvatarIsCutToItsCentredSquare)
{
    const struct
    {
        const char* what;
        int width, height;
        // In the 60 by 20 picture the centred 20 by 20 square spans columns 20 to 39, so its
        // centre is (30, 10) with colour (30, 10, 0); in the 20 by 60 picture it spans rows 20 to
        // 39, giving (10, 30).
        juce::Colour centre;   // of the centred square, in the original
    } cases[] = {
        { "wider than high", 60, 20, juce::Colour (30, 10, 0) },
        { "higher than wide", 20, 60, juce::Colour (10, 30, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        accounts.setAvatarPicture (positionPicture (c.width, c.height));

        const auto avatarUpdates = countAvatarUpdates();
        ASSERT_EQ (runPass(), "databaseupdate");
        waitForAvatar (avatarUpdates);
        run ([this] { page->updateUserHeader(); });

        juce::Image header;
        // The snapshot covers exactly the avatar's bounds, so local pixel (10, 10) maps to the
        // square's pixel (10, 10), which is (30, 10) in the wide original.
        run ([&] { header = page->createComponentSnapshot ({ 20, 10, 20, 20 }); });

        // Drawn one to one, round: the corners show the page.
        EXPECT_TRUE (testing_support::coloursNear (header.getPixelAt (10, 10), c.centre))
            << header.getPixelAt (10, 10).toDisplayString (false);
        // The corner lies outside the round clip, so it shows the page's own background colour.
        EXPECT_TRUE (testing_support::coloursNear (header.getPixelAt (0, 0), juce::Colour (0xff282828)));

        // The menu's panel shows the same square, stretched into its circle.
        const auto items = openAvatarMenu();
        ASSERT_FALSE (items.empty());

        run (
            [&]
            {
                auto* panel = items[0].custom;
                // At 250 by 75 the circle sits at the panel's left, and (37, 37) is about its
                // middle; the tolerance of 3 allows for blending when the 20-pixel square is
                // stretched.
                panel->setSize (250, 75);
                const auto image = panel->createComponentSnapshot (panel->getLocalBounds());

                EXPECT_TRUE (testing_support::coloursNear (image.getPixelAt (37, 37), c.centre, 3))
                    << image.getPixelAt (37, 37).toDisplayString (false);
                EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "outside the circle nothing is drawn";
            });

        // Answering the only open menu leaves the recorder empty for the next case.
        answerMenu (0, 0);
    }
}
