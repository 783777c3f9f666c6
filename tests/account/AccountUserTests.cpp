#include "platform/ApplicationInfo.h"
#include "tests/account/AccountServiceTest.h"
#include "tests/support/ActionRecorder.h"

#include "account/VelmIdUser.h"
#include "catalogue/DownloadFolder.h"

#include <QuillonAvatarData.h>

#include <algorithm>
#include <memory>

using testing_support::AccountServiceTest;

namespace
{
    juce::Image makePicture (int size, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, size, size, true);
        juce::Graphics (image).fillAll (colour);
        return image;
    }

    std::string pngBytes (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string ((const char*) out.getData(), out.getDataSize());
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); y += 7)
            for (int x = 0; x < a.getWidth(); x += 7)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    std::string json (const juce::String& text)
    {
        return text.toStdString();
    }

    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data.isEmpty() ? std::string() : std::string ((const char*) data.getData(), data.getSize());
    }
}

// The user model against the stand-in service, on a session of its own,
// with a download folder of its own.
class AccountUser : public AccountServiceTest
{
protected:
    AccountUser()
    {
        testing_support::runOnMessageThread (
            [this]
            {
                broadcaster = std::make_unique<juce::ActionBroadcaster>();
                recorder = std::make_unique<testing_support::ActionRecorder>();
                broadcaster->addActionListener (recorder.get());
            });

        user = std::make_unique<VelmIdUser> (session, broadcaster.get(),
                                             [this]
                                             {
                                                 downloads().createDirectory();
                                                 return downloads();
                                             });
    }

    ~AccountUser() override
    {
        user.reset();

        // Messages posted before are delivered before this runs.
        testing_support::runOnMessageThread (
            [this]
            {
                broadcaster.reset();
                recorder.reset();
            });
    }

    void SetUp() override
    {
        AccountServiceTest::SetUp();
        signIn (session);
    }

    juce::File downloads() const
    {
        return home.get().getChildFile ("Downloads").getChildFile (platform::applicationName);
    }

    std::string avatarUrl (const std::string& name) const { return server.getRootUrl() + "avatars/" + name; }

    void setProfileWithAvatar (const std::string& url)
    {
        standIn.setProfile (json (R"({"fullname":"Ada","email":"ada@example.com","avatar":)"
                                  + juce::JSON::toString (juce::String (url)) + "}"));
    }

    int avatarMessages() const { return recorder->count ("avatarupdated"); }

    bool waitForAvatarMessages (int expected) const
    {
        return testing_support::waitUntil ([this, expected] { return avatarMessages() >= expected; });
    }

    // Lets every message posted so far arrive.
    static void flushMessages()
    {
        testing_support::runOnMessageThread ([] {});
    }

    int avatarRequests() const
    {
        auto found = 0;

        for (const auto& request : server.getRequests())
            if (request.path.rfind ("/avatars/", 0) == 0)
                ++found;

        return found;
    }

    int partialFiles() const
    {
        return (int) downloads().findChildFiles (juce::File::findFiles, false, "*.part").size();
    }

    std::vector<std::string> ownedIds() const
    {
        std::vector<std::string> ids;

        for (const auto& product : user->getOwnedProducts())
            ids.push_back (product.productIdentifier + "/" + product.name + "/" + product.id);

        return ids;
    }

    testing_support::TemporaryFolder home;

    std::unique_ptr<juce::ActionBroadcaster> broadcaster;
    std::unique_ptr<testing_support::ActionRecorder> recorder;
    std::unique_ptr<VelmIdUser> user;
};

TEST (AccountDefaultAvatar, IsA242PixelRgbPngOfTheExpectedLength)
{
    ASSERT_EQ (QuillonAvatar::default_avatar_pngSize, 11775);
    const auto* bytes = reinterpret_cast<const unsigned char*> (QuillonAvatar::default_avatar_png);

    EXPECT_EQ (std::string ((const char*) bytes + 12, 4), "IHDR");
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 2) << "colour type: RGB without alpha";

    const auto picture = VelmIdUser::getDefaultAvatar();
    EXPECT_EQ (picture.getWidth(), 242);
    EXPECT_EQ (picture.getHeight(), 242);
    EXPECT_FALSE (picture.hasAlphaChannel());
}

TEST_F (AccountUser, RefreshTakesTheProfileTheProductsAndTheAvatar)
{
    const auto picture = makePicture (64, juce::Colours::orange);
    standIn.setAvatarPicture (pngBytes (picture));

    const auto status = user->refresh();

    EXPECT_EQ (status.code, AccountResult::answered);
    EXPECT_EQ (user->getFullname(), "Stand-in User");
    EXPECT_EQ (user->getEmail(), "user@example.com");
    EXPECT_EQ (ownedIds(), (std::vector<std::string> { "bx-ravolent/RavoLent/101", "bx-tarquel/Tarquel/102",
                                                       "bx-quorin/QUORIN/103" }));
    EXPECT_EQ (user->getOwnedProduct (1).id, "102");
    EXPECT_EQ (user->getOwnedProduct (3).id, "") << "out of range gives an empty record";

    ASSERT_TRUE (waitForAvatarMessages (1));
    EXPECT_TRUE (samePixels (user->getAvatar(), picture));
    EXPECT_EQ (user->getAvatarFile(), downloads().getChildFile ("user.png"));
    EXPECT_EQ (fileBytes (user->getAvatarFile()), pngBytes (picture));
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (AccountUser, ProfileFieldsAreTakenAsTheyCome)
{
    standIn.setProfile (R"({"fullname":"Ada","email":"ada@example.com"})");
    user->refresh();

    EXPECT_EQ (user->getFullname(), "Ada");
    EXPECT_EQ (user->getEmail(), "ada@example.com");
    EXPECT_EQ (avatarRequests(), 0) << "no avatar, no download";
    EXPECT_EQ (user->getAvatarFile(), juce::File());
    EXPECT_TRUE (samePixels (user->getAvatar(), VelmIdUser::getDefaultAvatar()));

    standIn.setProfile (R"({"email":42})");
    user->refresh();

    EXPECT_EQ (user->getFullname(), "") << "a missing name empties it";
    EXPECT_EQ (user->getEmail(), "42");

    for (const auto* notAnObject : { "[]", "<html>Error</html>", "" })
    {
        standIn.setProfile (notAnObject);
        EXPECT_EQ (user->refresh().code, AccountResult::answered);
        EXPECT_EQ (user->getEmail(), "42") << notAnObject;
    }
}

TEST_F (AccountUser, AvatarFileNamesComeFromTheLastSegmentAndStayInTheFolder)
{
    const struct
    {
        std::string url;
        std::string fileName;
        bool downloads;
    } cases[] = {
        { avatarUrl ("me.png?size=242&v=2"), "me.png", true },  { "picture.png?size=242", "picture.png", false },
        { avatarUrl ("..%2F..%2Fescape.png"), "avatar", true }, { avatarUrl ("%2e%2e"), "avatar", true },
        { server.getRootUrl() + "avatars/", "avatar", true },   { "file:///etc/hostname", "hostname", false },
    };

    auto expectedMessages = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        const auto requestsBefore = avatarRequests();
        setProfileWithAvatar (c.url);
        user->refresh();

        EXPECT_EQ (user->getAvatarFile(), downloads().getChildFile (c.fileName));

        if (c.downloads)
        {
            ASSERT_TRUE (waitForAvatarMessages (++expectedMessages));
            EXPECT_EQ (avatarRequests(), requestsBefore + 1);
            EXPECT_TRUE (user->getAvatarFile().existsAsFile());
        }
        else
        {
            EXPECT_EQ (avatarRequests(), requestsBefore);
            EXPECT_FALSE (user->getAvatarFile().exists());
        }
    }

    flushMessages();
    EXPECT_EQ (avatarMessages(), expectedMessages);
    EXPECT_EQ (home.get().getParentDirectory().getChildFile ("escape.png").exists(), false);
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (AccountUser, ANewerAvatarDownloadReplacesTheOneUnderWay)
{
    standIn.setAvatarHeld ("slow.png", true);
    setProfileWithAvatar (avatarUrl ("slow.png"));
    user->refresh();

    const auto second = makePicture (32, juce::Colours::green);
    standIn.setAvatarPicture (pngBytes (second));
    setProfileWithAvatar (avatarUrl ("fast.png"));
    user->refresh();

    ASSERT_TRUE (waitForAvatarMessages (1));
    standIn.setAvatarHeld ("slow.png", false);
    flushMessages();

    EXPECT_EQ (avatarMessages(), 1) << "only the download still current reports";
    EXPECT_TRUE (samePixels (user->getAvatar(), second));
    EXPECT_FALSE (downloads().getChildFile ("slow.png").exists());
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (AccountUser, AFailedAvatarDownloadKeepsThePicture)
{
    const auto picture = makePicture (40, juce::Colours::blue);
    standIn.setAvatarPicture (pngBytes (picture));
    user->refresh();
    ASSERT_TRUE (waitForAvatarMessages (1));
    const auto saved = fileBytes (user->getAvatarFile());

    const struct
    {
        const char* name;
        standin::EndpointControl control;
    } failures[] = {
        { "404 page", { 404, "text/html", "<html>Not found</html>", 0 } },
        { "500 with a picture", { 500, {}, {}, 0 } },
        { "200 that is no picture", { 200, "image/png", "not a picture", 0 } },
    };

    auto expectedMessages = 1;

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.name);
        standIn.setControl ("avatars", failure.control);
        user->refresh();

        ASSERT_TRUE (waitForAvatarMessages (++expectedMessages)) << "the end of a download is still announced";
        EXPECT_TRUE (samePixels (user->getAvatar(), picture));
        EXPECT_EQ (fileBytes (user->getAvatarFile()), saved) << "the picture's file is not replaced";
        EXPECT_EQ (partialFiles(), 0);
    }
}

TEST_F (AccountUser, AFailedFirstDownloadKeepsTheDefaultPicture)
{
    standIn.setControl ("avatars", { 404, "text/html", "<html>Not found</html>", 0 });
    user->refresh();

    ASSERT_TRUE (waitForAvatarMessages (1));
    EXPECT_TRUE (user->getAvatar().isValid());
    EXPECT_TRUE (samePixels (user->getAvatar(), VelmIdUser::getDefaultAvatar()));
    EXPECT_FALSE (user->getAvatarFile().exists());
}

TEST_F (AccountUser, ProductsAreFilteredByTheCatalogueAndKeptOnce)
{
    standIn.setProducts (R"([{"name":"A","id":1234,"product_identifier":"bx-ravolent"},)"
                         R"({"name":"B","id":"1234","product_identifier":"bx-tarquel"},)"
                         R"({"name":"C","id":7,"product_identifier":"BX-RAVOLENT"},)"
                         R"({"name":"D","id":8,"product_identifier":"bx-quorin "},)"
                         R"(5, "text", null, [1],)"
                         R"({"name":"E","product_identifier":"bx_zq1"},)"
                         R"({"name":"F","id":9.5,"product_identifier":"bx-quorin"}])");
    user->refresh();

    EXPECT_EQ (ownedIds(), (std::vector<std::string> { "bx-ravolent/A/1234", "bx_zq1/E/", "bx-quorin/F/9.5" }));
}

TEST_F (AccountUser, ProductsBelongToTheAccountSignedInNow)
{
    user->refresh();
    ASSERT_EQ (user->getNumOwnedProducts(), 3);

    standIn.setProducts (R"([{"name":"QUORIN","id":103,"product_identifier":"bx-quorin"}])");
    user->refresh();
    EXPECT_EQ (ownedIds(), (std::vector<std::string> { "bx-quorin/QUORIN/103" })) << "a product no longer listed goes";

    for (const auto& kept : { standin::EndpointControl { 500, "text/plain", "Internal error", 0 },
                              standin::EndpointControl { 200, {}, R"({"products":[]})", 0 },
                              standin::EndpointControl { 200, "image/png", "[]", 0 } })
    {
        standIn.setControl ("api/me/products", kept);
        EXPECT_EQ (user->refresh().code, AccountResult::answered);
        EXPECT_EQ (user->getNumOwnedProducts(), 1) << "a failed answer keeps the list";
    }

    standIn.clearControls();
    ASSERT_TRUE (waitForAvatarMessages (1));

    // Sign-out, then another account.
    session.logout();
    user->forget();

    EXPECT_EQ (user->getNumOwnedProducts(), 0);
    EXPECT_EQ (user->getFullname(), "");
    EXPECT_EQ (user->getEmail(), "");
    EXPECT_TRUE (samePixels (user->getAvatar(), VelmIdUser::getDefaultAvatar()));

    standIn.setTokensToGrant ("second-account", "second-refresh");
    standIn.setProfile (R"({"fullname":"Bo","email":"bo@example.com"})");
    standIn.setProducts (R"([{"name":"U4","id":1,"product_identifier":"bx-u4"}])");
    signIn (session);
    user->refresh();

    EXPECT_EQ (user->getFullname(), "Bo");
    EXPECT_EQ (ownedIds(), (std::vector<std::string> { "bx-u4/U4/1" }));
}

TEST_F (AccountUser, ForgetCancelsADownloadUnderWay)
{
    standIn.setAvatarHeld ("user.png", true);
    user->refresh();
    user->forget();
    standIn.setAvatarHeld ("user.png", false);
    flushMessages();

    EXPECT_EQ (avatarMessages(), 0);
    EXPECT_TRUE (samePixels (user->getAvatar(), VelmIdUser::getDefaultAvatar()));
    EXPECT_FALSE (downloads().getChildFile ("user.png").exists());
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (AccountUser, DestroyingTheModelStopsItsDownload)
{
    standIn.setAvatarHeld ("user.png", true);
    user->refresh();
    ASSERT_TRUE (testing_support::waitUntil ([this] { return avatarRequests() == 1; }));

    user.reset();
    standIn.setAvatarHeld ("user.png", false);
    flushMessages();

    EXPECT_EQ (avatarMessages(), 0);
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (AccountUser, WithoutAnAccessTokenNothingIsSentAndNothingChanges)
{
    user->refresh();
    ASSERT_TRUE (waitForAvatarMessages (1));
    const auto picture = user->getAvatar();

    session.logout();
    server.clearRequests();
    const auto status = user->refresh();

    EXPECT_EQ (status.code, AccountResult::notSignedIn);
    EXPECT_EQ (status.message, "There is no info to access your account. Please login first.");
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_EQ (user->getFullname(), "Stand-in User");
    EXPECT_EQ (user->getNumOwnedProducts(), 3);
    EXPECT_TRUE (samePixels (user->getAvatar(), picture));
}

TEST_F (AccountUser, ARefusedRefreshReportsCodeThreeAndAsksNoProducts)
{
    user->refresh();
    standIn.revokeAccessToken();
    standIn.setControl ("oauth/token", { 400, {}, {}, 0 });
    server.clearRequests();

    const auto status = user->refresh();

    EXPECT_EQ (status.code, AccountResult::tokenInvalid);
    EXPECT_EQ (status.message, "The access token is invalid.");

    for (const auto& request : server.getRequests())
        EXPECT_NE (request.path, "/api/me/products");

    EXPECT_EQ (user->getNumOwnedProducts(), 3);
}

TEST_F (AccountUser, AvatarRedirectsAreCheckedAndItsBodyIsBounded)
{
    const auto picture = makePicture (48, juce::Colours::purple);
    standIn.setAvatarPicture (pngBytes (picture));

    // 0.0.0.0 reaches the stand-in too, but is no loopback address: a request
    // that went there shows in the server's log.
    server.route ("GET", "/avatars/out.png",
                  [this] (const standin::Request&) {
                      return standin::Response::redirect ("http://0.0.0.0:" + std::to_string (server.getPort())
                                                          + "/avatars/user.png");
                  });
    server.route ("GET", "/avatars/moved.png",
                  [this] (const standin::Request&) { return standin::Response::redirect (avatarUrl ("user.png")); });
    server.route ("GET", "/avatars/endless.png",
                  [] (const standin::Request&)
                  {
                      standin::Response response;
                      response.sendContentLength = false;
                      response.producer = [] (const standin::BodyWriter& write)
                      {
                          const std::string block (64 * 1024, 'e');

                          while (write (block.data(), block.size()))
                          {
                          }
                      };
                      return response;
                  });
    // Refused at its head: the picture's bound holds whatever is announced.
    server.route ("GET", "/avatars/announced.png",
                  [bytes = pngBytes (picture)] (const standin::Request&)
                  {
                      standin::Response response;
                      response.contentLength = 1'000'000'000'000;
                      response.producer = [bytes] (const standin::BodyWriter& write)
                      { write (bytes.data(), bytes.size()); };
                      return response;
                  });

    const struct
    {
        const char* name;
        int requests;   // to the avatars' paths
        bool kept;
    } cases[] = {
        { "out.png", 1, false },       // the hop to 0.0.0.0 is never asked
        { "endless.png", 1, false },   // stopped at the picture bound
        { "announced.png", 1, false },
        { "moved.png", 2, true },
    };

    auto expectedMessages = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.clearRequests();
        setProfileWithAvatar (avatarUrl (c.name));
        user->refresh();

        ASSERT_TRUE (waitForAvatarMessages (++expectedMessages));
        EXPECT_EQ (avatarRequests(), c.requests);
        EXPECT_EQ (user->getAvatarFile().existsAsFile(), c.kept);
        EXPECT_TRUE (samePixels (user->getAvatar(), c.kept ? picture : VelmIdUser::getDefaultAvatar()));
        EXPECT_EQ (partialFiles(), 0);
    }
}
