/*
 * Tests platform::UserValueStore, which keeps registry-style keys and typed values in an XML file.
 * Values written there must survive reopening the store, and key paths compare without regard to
 * case or a trailing backslash. A corrupt file must give way to the next write, and each write
 * must put a new file in place of the old one.
 */
#include "platform/UserValueStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String key = "HKEY_CURRENT_USER\\Software\\Test\\Key\\";

    // Gives 0 when the file has no status.
    ino_t inodeOf (const juce::File& file)
    {
        const auto status = testing_support::fileStatus (file);
        return status ? status->st_ino : 0;
    }
}

TEST (PlatformValueStore, TypedValuesRoundTripAndKeysCompareWithoutCase)
{
    testing_support::TemporaryFolder folder;
    // The "nested" folder does not exist yet, so the write must create it.
    platform::UserValueStore store (folder / "nested/registry.xml");

    EXPECT_FALSE (store.keyExists (key));
    EXPECT_FALSE (store.read (key, "missing").has_value());

    // 4294967295 is the largest 32-bit unsigned value, so it must come back with no sign change or
    // truncation.
    ASSERT_TRUE (store.writeDword (key, "Number", 4294967295u));
    // Angle brackets, an ampersand and quotes must survive the XML escaping.
    ASSERT_TRUE (store.writeString (key, "Text", "11001 <&> \"quoted\""));

    platform::UserValueStore reopened (folder / "nested/registry.xml");
    // A second store reads the file rather than memory, and asks with the key and the name in
    // other letter case.
    const auto number = reopened.read (key.toLowerCase(), "number");
    const auto text = reopened.read (key, "Text");

    ASSERT_TRUE (number.has_value());
    EXPECT_EQ (number->type, platform::UserValueStore::Type::dword);
    EXPECT_EQ (number->dword, 4294967295u);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->type, platform::UserValueStore::Type::string);
    EXPECT_EQ (text->text, juce::String ("11001 <&> \"quoted\""));
    EXPECT_TRUE (reopened.keyExists (key.trimCharactersAtEnd ("\\")));
}

TEST (PlatformValueStore, CorruptStoreIsReplacedRatherThanFailingForever)
{
    const std::string whole = "<registry><key path=\"HKEY_CURRENT_USER\\Software\\Test\\Key\">"
                              "<value name=\"Value\" type=\"REG_DWORD\" data=\"3\"/></key></registry>";

    // The second one made the toolkit's parser read past the end of its buffer.
    const std::string cases[] = { "not xml at all", "<registry>\xf4", whole + "\xf4", whole.substr (0, 40) };

    // Every case must read as having no value, then accept a write and read it back.
    for (const auto& bytes : cases)
    {
        testing_support::TemporaryFolder folder;
        const auto file = folder / "registry.xml";
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        platform::UserValueStore store (file);
        EXPECT_FALSE (store.read (key, "Value").has_value()) << bytes;
        EXPECT_TRUE (store.writeDword (key, "Value", 7));
        EXPECT_EQ (store.read (key, "Value")->dword, 7u);
    }
}

TEST (PlatformValueStore, RewritesReplaceTheFileWhole)
{
    testing_support::TemporaryFolder folder;
    const auto file = folder / "registry.xml";
    platform::UserValueStore store (file);

    ASSERT_TRUE (store.writeDword (key, "Value", 1));
    const auto before = inodeOf (file);
    ASSERT_TRUE (store.writeDword (key, "Value", 2));

    // A new inode shows the file was replaced rather than rewritten in place; the single file in
    // the folder shows that nothing else is left beside it.
    EXPECT_NE (inodeOf (file), before);
    EXPECT_EQ (store.read (key, "Value")->dword, 2u);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}
