/*
 * Checks guardedXml::load on files written into a temporary folder. It returns a parsed document
 * for well-formed XML, with or without a UTF-8 or UTF-16 byte-order mark. It returns null for
 * missing, empty, oversized, non-XML or pipe files, and for malformed UTF-8 anywhere in the bytes,
 * including after the root element. A document type naming another file is not followed, unlike
 * juce::parseXML.
 */
#include "guarded/GuardedXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace guardedXml = platform::guardedXml;

TEST (PlatformGuardedXml, FilesAreReadAsTheToolkitReadsThemOrTreatedAsAbsent)
{
    testing_support::TemporaryFolder folder;

    // A null text means load must return null for those bytes.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* text;   // the root's text, or null for no document
    } cases[] = {
        { "plain", "<r>x</r>", "x" },
        { "UTF-8 byte-order mark", "\xef\xbb\xbf<r>x</r>", "x" },
        { "UTF-16 byte-order mark", std::string ("\xff\xfe<\0r\0>\0x\0<\0/\0r\0>\0", 18), "x" },
        { "cut-off UTF-8", "<r>\xf4", nullptr },
        { "cut-off UTF-8 after the document", "<r>x</r>\xf4", nullptr },
        { "not XML", "settings", nullptr },
        { "empty", "", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto file = folder / "file.xml";
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto document = guardedXml::load (file);

        if (c.text == nullptr)
        {
            EXPECT_EQ (document, nullptr) << c.name;
        }
        else
        {
            ASSERT_NE (document, nullptr) << c.name;
            EXPECT_EQ (document->getAllSubText(), c.text) << c.name;
        }
    }

    // The file holds 17 bytes (3 + 10 + 4), so a limit of 17 loads it and 16 refuses it.
    const auto file = folder / "file.xml";
    ASSERT_TRUE (file.replaceWithText ("<r>0123456789</r>"));
    EXPECT_NE (guardedXml::load (file, 17), nullptr);
    EXPECT_EQ (guardedXml::load (file, 16), nullptr);

    EXPECT_EQ (guardedXml::load (folder / "missing.xml"), nullptr);

    // A pipe in the file's place: reading it would wait for a writer forever.
    const auto pipe = folder / "pipe.xml";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (guardedXml::load (pipe), nullptr);
}

TEST (PlatformGuardedXml, MalformedUtf8IsRefusedWhereverItStands)
{
    // Plain ASCII is checked in blocks; a bad sequence must be found at every
    // offset into a block, and at the very end.
    testing_support::TemporaryFolder folder;
    const auto file = folder / "file.xml";

    const std::string malformed[] = {
        "\xc3",               // cut off
        "\x80",               // a continuation alone
        "\xc0\xbc",           // overlong
        "\xed\xa0\x80",       // a surrogate
        "\xf4\x90\x80\x80",   // beyond U+10FFFF
        "\xff",
    };

    // Padding of 0 to 17 bytes moves the start of the bad sequence across the ASCII run before it.
    for (size_t offset = 0; offset <= 17; ++offset)
    {
        const std::string padding (offset, 'a');

        for (const auto& bad : malformed)
        {
            // Inside the root's text, and after the closing tag, where the bytes are no longer
            // part of the document.
            for (const auto& bytes : { "<r>" + padding + bad + "</r>", "<r/>" + padding + bad })
            {
                ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
                EXPECT_EQ (guardedXml::load (file), nullptr)
                    << offset << " " << juce::String::toHexString (bad.data(), (int) bad.size());
            }
        }

        // Valid multibyte text after the same padding must still load and keep its characters, so
        // only malformed bytes are refused.
        const std::string good = "<r>" + padding + "\xc3\xa9\xe8\xa3\xbd\xf0\x9f\x98\x80</r>";
        ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
        const auto document = guardedXml::load (file);
        ASSERT_NE (document, nullptr) << offset;
        EXPECT_EQ (document->getAllSubText(),
                   juce::String::fromUTF8 ((padding + "\xc3\xa9\xe8\xa3\xbd\xf0\x9f\x98\x80").c_str()));
    }
}

TEST (PlatformGuardedXml, AFileNeverPullsInAnotherFile)
{
    testing_support::TemporaryFolder folder;
    ASSERT_TRUE ((folder / "other.dtd").replaceWithText ("<!ENTITY a \"contents of another file\">"));
    const auto file = folder / "settings.xml";
    ASSERT_TRUE (file.replaceWithText ("<!DOCTYPE r SYSTEM \"other.dtd\"><r>&a;</r>"));

    // What the toolkit does when it reads the file itself.
    ASSERT_EQ (juce::parseXML (file)->getAllSubText(), "contents of another file");

    // Through load the entity reference gives just "a" instead of the other file's contents.
    const auto document = guardedXml::load (file);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getAllSubText(), "a");
}
