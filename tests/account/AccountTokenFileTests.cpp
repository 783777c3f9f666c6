#include "account/AccountSession.h"
#include "account/StoredToken.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // A token as the older files held it: read as a hex number, then transformed.
    juce::String asNumber (const juce::String& token)
    {
        juce::BigInteger value;
        value.parseString (token, 16);

        if (value.isNegative() || value.isZero())
            return "0";

        juce::RSAKey (platform::settings::tokenFilePublicKey()).applyToValue (value);
        return value.toString (16);
    }

    mode_t modeOf (const juce::File& file)
    {
        const auto status = testing_support::fileStatus (file);
        return status ? (status->st_mode & 0777) : 0;
    }
}

class AccountTokenFile : public ::testing::Test
{
protected:
    void writeFile (const juce::String& text) const
    {
        ASSERT_TRUE (location.getParentDirectory().createDirectory());
        ASSERT_TRUE (location.replaceWithText (text));
    }

    struct Loaded
    {
        std::string accessToken, refreshToken;
        std::string getAccessToken() const { return accessToken; }
        std::string getRefreshToken() const { return refreshToken; }
    };

    // What the next start of the program would hold.
    Loaded loadedSession() const
    {
        AccountSession session (location);
        session.loadTokens();
        return { session.getAccessToken(), session.getRefreshToken() };
    }

    testing_support::TemporaryFolder folder;
    const juce::File location = folder.get().getChildFile ("VELM/Tessaline/settings.xml");
};

TEST_F (AccountTokenFile, AnyTokenComesBackByteForByte)
{
    const std::string tokens[] = {
        "",
        "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ"
        ".POstGetfAytaZS82wHcjoTyoqhMyxXiWdR7Nk_XqrXkQz3Ff2GlBsDn8lhkoGNFWJ3Hfc8gp1FBQ9N1m3tStYvSzJp1h7JbNPKlS3lfDUbmDHVY",
        "Zugangsschlüssel ✓ 鍵",
        std::string ("\0leading zero byte\0", 19),
        "00ABCdef",
        std::string (61, 'x'),
        std::string (62, 'y'),
        std::string (63, 'z'),
        std::string (124, 'w'),
    };

    for (const auto& token : tokens)
    {
        SCOPED_TRACE (token);
        ASSERT_TRUE (account::TokenFile (location).write (token, token + "-refresh"));

        const auto session = loadedSession();
        EXPECT_EQ (session.getAccessToken(), token);
        EXPECT_EQ (session.getRefreshToken(), token + "-refresh");
    }
}

TEST_F (AccountTokenFile, IsAPrivateUtf8XmlFileWithTheAccessTokenFirst)
{
    ASSERT_TRUE (location.getParentDirectory().createDirectory());
    ASSERT_TRUE (location.replaceWithText ("old"));
    ::chmod (location.getFullPathName().toRawUTF8(), 0644);
    ::chmod (location.getParentDirectory().getFullPathName().toRawUTF8(), 0755);

    ASSERT_TRUE (account::TokenFile (location).write ("access", "refresh"));

    EXPECT_EQ (modeOf (location), 0600u);
    EXPECT_EQ (modeOf (location.getParentDirectory()), 0700u);
    EXPECT_EQ (location.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1)
        << "no temporary file is left behind";

    const auto text = location.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<tokens a=\"")) << text;

    const auto root = juce::XmlDocument::parse (text);
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumAttributes(), 2);
    EXPECT_EQ (root->getAttributeName (0), "a");
    EXPECT_EQ (root->getAttributeName (1), "r");
    EXPECT_FALSE (text.contains ("access")) << "tokens are not written in clear";
}

TEST_F (AccountTokenFile, OlderNumberFormLoadsAsItAlwaysDid)
{
    const struct
    {
        const char* written;
        const char* loaded;
    } cases[] = {
        { "ABCDEF", "abcdef" }, { "00ff", "ff" }, { "g1-h2 z3", "123" }, { "no hex here", "eee" },
        { "-ff", "0" },         { "xyz", "0" },   { "", "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        writeFile ("<tokens a=\"" + asNumber (c.written) + "\" r=\"" + asNumber ("12ab") + "\"/>");

        const auto session = loadedSession();
        EXPECT_EQ (session.getAccessToken(), c.loaded);
        EXPECT_EQ (session.getRefreshToken(), "12ab");
    }
}

TEST_F (AccountTokenFile, OnlyTheTokensElementAndItsExactAttributesAreRead)
{
    const auto a = *account::storedToken::encode ("access", platform::settings::tokenFilePublicKey());
    const auto r = *account::storedToken::encode ("refresh", platform::settings::tokenFilePublicKey());

    const struct
    {
        const char* name;
        juce::String text;
        const char* access;
        const char* refresh;
    } cases[] = {
        { "root in other case", "<TOKENS a=\"" + a + "\" r=\"" + r + "\"/>", "access", "refresh" },
        { "attributes in other case", "<tokens A=\"" + a + "\" R=\"" + r + "\"/>", "", "" },
        { "r without a", "<tokens r=\"" + r + "\"/>", "", "refresh" },
        { "foreign root", "<settings a=\"" + a + "\" r=\"" + r + "\"/>", "", "" },
        { "not XML", "\x01\x02 not xml <", "", "" },
        { "damaged whole form", "<tokens a=\"v2:zz\" r=\"v2:" + a.substring (3) + "\"/>", "", "access" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (c.text);

        const auto session = loadedSession();
        EXPECT_EQ (session.getAccessToken(), c.access);
        EXPECT_EQ (session.getRefreshToken(), c.refresh);
    }
}

TEST_F (AccountTokenFile, LoadingKeepsWhatTheFileDoesNotHold)
{
    ASSERT_TRUE (account::TokenFile (location).write ("first", "first-refresh"));
    AccountSession session (location);
    session.loadTokens();

    writeFile ("<tokens r=\""
               + *account::storedToken::encode ("second-refresh", platform::settings::tokenFilePublicKey()) + "\"/>");
    session.loadTokens();
    EXPECT_EQ (session.getAccessToken(), "first");
    EXPECT_EQ (session.getRefreshToken(), "second-refresh");

    location.deleteFile();
    session.loadTokens();
    EXPECT_EQ (session.getAccessToken(), "first");
}

TEST_F (AccountTokenFile, LogoutForgetsEverythingAndDeletesTheFile)
{
    ASSERT_TRUE (account::TokenFile (location).write ("access", "refresh"));
    AccountSession session (location);
    session.loadTokens();
    const auto proof = session.beginSignIn();
    ASSERT_TRUE (session.setAuthorizationCode ("code", proof.state));

    session.logout();
    EXPECT_EQ (session.getAccessToken(), "");
    EXPECT_EQ (session.getRefreshToken(), "");
    EXPECT_EQ (session.getAuthorizationCode(), "");
    EXPECT_FALSE (location.exists());

    session.logout();   // no file any more: nothing to report
    EXPECT_FALSE (location.exists());
    EXPECT_EQ (session.getLastError().code, AccountResult::answered);
}

TEST_F (AccountTokenFile, ACutOffOrDamagedFileReadsAsNoFile)
{
    const auto a = *account::storedToken::encode ("access", platform::settings::tokenFilePublicKey());
    const auto r = *account::storedToken::encode ("refresh", platform::settings::tokenFilePublicKey());
    const auto whole = ("<tokens a=\"" + a + "\" r=\"" + r + "\"/>").toStdString();

    // The first one made the toolkit's parser read past the end of its buffer.
    const std::string cases[] = { "<tokens>\xf4", "<tokens a=\"\xf0\x9f", whole + "\xf4",
                                  whole.substr (0, 20) + "\xc3" };

    ASSERT_TRUE (location.getParentDirectory().createDirectory());

    for (const auto& bytes : cases)
    {
        ASSERT_TRUE (location.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (account::TokenFile (location).read().has_value()) << bytes;
    }

    ASSERT_TRUE (location.replaceWithData (whole.data(), whole.size()));
    const auto contents = account::TokenFile (location).read();
    ASSERT_TRUE (contents.has_value());
    EXPECT_EQ (contents->accessToken, "access");
}
