// Writes pictures of the product-list page into the build folder
// (QUILLON_SCREENSHOT_DIR) for a person to look at: an account with owned
// plug-ins in every state and demos, an account without any, the same in
// Japanese, the page during a pass, and the avatar menu's panel.
#include "tests/ui/ProductListTest.h"
#include "ui/JapaneseTypeface.h"
#include "ui/UserInfoComponent.h"
#include "ui/YourItemComponent.h"

using testing_support::findChild;

namespace
{
    void save (const juce::Image& image, const juce::String& name)
    {
        EXPECT_TRUE (
            testing_support::writePng (image, juce::File (QUILLON_SCREENSHOT_DIR).getChildFile (name + ".png")))
            << name;
    }

    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        return testing_support::countPixelsNear (image, area, colour, 24);
    }
}

class UiProductPageScreenshots : public testing_support::ProductListTest
{
protected:
    // Shows the page as the layout would after a pass and gives its picture.
    juce::Image snapshot (const std::function<void (YourItemComponent&)>& prepare = {})
    {
        juce::Image image;

        run (
            [&]
            {
                YourItemComponent page (layoutBroadcaster.get(), "VYXHubPageNameProductList");
                testing_support::LayoutStandIn layout (*lookAndFeel, page);
                page.refreshPage();

                if (prepare)
                    prepare (page);

                image = layout.createComponentSnapshot (layout.getLocalBounds());
            });

        return image;
    }

    // The page with a row whose bar has had time to reach its value.
    juce::Image snapshotWithBar (juce::Rectangle<int> barArea, int litPixels)
    {
        juce::Image image;

        run (
            [&]
            {
                auto page = std::make_shared<YourItemComponent> (layoutBroadcaster.get(), "VYXHubPageNameProductList");
                auto layout = std::make_shared<testing_support::LayoutStandIn> (*lookAndFeel, *page);
                page->refreshPage();
                keep = { page, layout };
            });

        // The bar moves toward its value a little on every tick.
        testing_support::waitUntil (
            [&]
            {
                run ([&] { image = keep.second->createComponentSnapshot (keep.second->getLocalBounds()); });
                return countNear (image, barArea, juce::Colour (0xffe9465d)) >= litPixels;
            });

        run ([&] { keep = {}; });
        return image;
    }

    // Every test sets the fonts the way the layout does for the language.
    void useLanguage (const juce::String& language)
    {
        translations.emplace (language);

        run (
            [this, language]
            {
                ui::useTypefaceForLanguage (*lookAndFeel, language);

                // Fonts find their typeface through the default look-and-feel,
                // and the process keeps what it found for a name until told.
                juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
                juce::Typeface::clearTypefaceCache();
            });
    }

    void restoreDefaults()
    {
        run (
            []
            {
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                juce::Typeface::clearTypefaceCache();
            });

        translations.reset();
    }

    void TearDown() override
    {
        restoreDefaults();
        ProductListTest::TearDown();
    }

    // Owned plug-ins in every state (Update, installed, downloading, Download,
    // a row without a picture), an installed demo, and the demos.
    void prepareAccount()
    {
        setOwnedProducts ({ 0, 1, 2, 6, 27 });
        install ("RavoLent");
        install ("YW-26");
        install ("U4");
        setFeed ({ listed ("RavoLent", "1.3.0"),
                   listed ("YW-26", "1.2.3.4"),
                   listed ("U4", "1.2.3.4"),
                   { "Tarquel", "1.0", hold ("tarquel.exe", 1000, 600), 1000 } });
        ASSERT_EQ (runPass(), "databaseupdate");
        ASSERT_EQ (startDownload ("Tarquel"), 1);
        ASSERT_TRUE (testing_support::waitUntil ([this] { return downloadProgress ("Tarquel") == 0.6; }));
    }

    std::optional<testing_support::ScopedTranslations> translations;
    std::pair<std::shared_ptr<YourItemComponent>, std::shared_ptr<testing_support::LayoutStandIn>> keep;   // message thread
};

TEST_F (UiProductPageScreenshots, OwnedPluginsAndDemos)
{
    const auto avatarUpdates = countAvatarUpdates();
    prepareAccount();
    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAvatarUpdates() > avatarUpdates; }));

    for (const auto* language : { "en", "ja" })
    {
        SCOPED_TRACE (language);
        useLanguage (language);

        // Tarquel is the third owned row, its bar at the right of the row's middle.
        const auto image = snapshotWithBar ({ 290, 280, 110, 16 }, 160);
        save (image, juce::String ("product-list-") + language);
        EXPECT_GT (countNear (image, { 15, 50, 200, 30 }, juce::Colour (0xffc8c8c8)), 50) << "the title";

        save (snapshot (
                  [] (YourItemComponent& page)
                  {
                      auto* list = findChild<juce::ListBox> (*findChild<YourProductComponent> (page));
                      list->getViewport()->setViewPosition (0, 6 * 80);
                  }),
              juce::String ("product-list-demos-") + language);

        restoreDefaults();
    }
}

TEST_F (UiProductPageScreenshots, AnEmptyAccountAndAPass)
{
    useLanguage ("en");
    setOwnedProducts ({});
    ASSERT_EQ (runPass(), "databaseupdate");
    save (snapshot(), "product-list-empty-en");

    // During a pass the overlay covers the page.
    updates.setFeedDelay (2000);
    const auto busy = snapshot (
        [] (YourItemComponent& page)
        {
            VYXHubDatabase::getInstance()->startRefresh();
            page.refreshPage();
        });
    save (busy, "product-list-busy-en");
    EXPECT_TRUE (testing_support::coloursNear (busy.getPixelAt (5, 50), juce::Colour (0xff0b0b0b), 3))
        << busy.getPixelAt (5, 50).toDisplayString (true);

    run (
        [this]
        {
            UserInfoComponent panel ("Stand-in User", "user@example.com",
                                     VYXHubDatabase::getInstance()->getUserAvatar());
            panel.setLookAndFeel (lookAndFeel.get());
            panel.setSize (250, 75);

            juce::Image image (juce::Image::ARGB, 250, 75, true);

            {
                juce::Graphics g (image);
                g.fillAll (juce::Colour (0xfff9fafc));
                panel.paintEntireComponent (g, false);
            }

            save (image, "avatar-panel-en");
            panel.setLookAndFeel (nullptr);
        });
}
