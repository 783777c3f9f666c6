/*
 * Keeps registry-like values in one XML file whose root element is registry. That root holds key
 * elements with a path attribute, and each key holds value elements with name, type and data
 * attributes. Every read loads and parses the file afresh. Every write loads it, edits the tree in
 * memory and replaces the whole file through a temporary one, so the file path is the only state
 * kept between calls. A file that is missing, unreadable or has another root reads as empty, and
 * the next write replaces it with a fresh tree.
 */
#include "platform/UserValueStore.h"
#include "guarded/GuardedXml.h"
#include "platform/ApplicationInfo.h"

namespace platform
{
    namespace
    {
        constexpr const char* rootTag = "registry";

        // Key paths compare without case, as the registry's do.
        juce::XmlElement* findKey (const juce::XmlElement& root, const juce::String& keyPath)
        {
            const auto wanted = keyPath.trimCharactersAtEnd ("\\");

            // The first match wins. If the file holds two keys that differ only in case, the
            // earlier one is both read and updated.
            for (auto* key : root.getChildWithTagNameIterator ("key"))
                if (key->getStringAttribute ("path").equalsIgnoreCase (wanted))
                    return key;

            return nullptr;
        }

        juce::XmlElement* findValue (const juce::XmlElement& key, const juce::String& valueName)
        {
            for (auto* value : key.getChildWithTagNameIterator ("value"))
                if (value->getStringAttribute ("name").equalsIgnoreCase (valueName))
                    return value;

            return nullptr;
        }

        std::unique_ptr<juce::XmlElement> load (const juce::File& file)
        {
            // A parsed file with any root other than registry is treated like a missing one.
            if (auto xml = guardedXml::load (file); xml != nullptr && xml->hasTagName (rootTag))
                return xml;

            return nullptr;
        }
    }

    UserValueStore::UserValueStore (juce::File storeFile)
        : file (std::move (storeFile))
    {
    }

    juce::File UserValueStore::getDefaultFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile (applicationName)
            .getChildFile ("registry.xml");
    }

    bool UserValueStore::keyExists (const juce::String& keyPath) const
    {
        const auto xml = load (file);
        return xml != nullptr && findKey (*xml, keyPath) != nullptr;
    }

    std::optional<UserValueStore::Value> UserValueStore::read (const juce::String& keyPath,
                                                               const juce::String& valueName) const
    {
        const auto xml = load (file);

        if (xml == nullptr)
            return {};

        const auto* key = findKey (*xml, keyPath);
        const auto* element = key != nullptr ? findValue (*key, valueName) : nullptr;

        if (element == nullptr)
            return {};

        Value value;
        const auto data = element->getStringAttribute ("data");

        // Any type other than REG_DWORD, a missing type attribute included, reads as a string.
        if (element->getStringAttribute ("type") == "REG_DWORD")
        {
            value.type = Type::dword;
            // Parsed as 64-bit and then cast, so data "4294967296" becomes 0, and data that is not
            // a number also gives 0.
            value.dword = (juce::uint32) data.getLargeIntValue();
        }
        else
        {
            value.type = Type::string;
            value.text = data;
        }

        return value;
    }

    bool UserValueStore::writeDword (const juce::String& keyPath, const juce::String& valueName, juce::uint32 dword)
    {
        Value value;
        value.type = Type::dword;
        value.dword = dword;
        return write (keyPath, valueName, value);
    }

    bool UserValueStore::writeString (const juce::String& keyPath, const juce::String& valueName,
                                      const juce::String& text)
    {
        Value value;
        value.type = Type::string;
        value.text = text;
        return write (keyPath, valueName, value);
    }

    bool UserValueStore::write (const juce::String& keyPath, const juce::String& valueName, const Value& value)
    {
        // Rereading here keeps values that other stores on the same file have written since this
        // one last read it.
        auto xml = load (file);

        if (xml == nullptr)
            xml = std::make_unique<juce::XmlElement> (rootTag);

        auto* key = findKey (*xml, keyPath);

        if (key == nullptr)
        {
            key = xml->createNewChildElement ("key");
            key->setAttribute ("path", keyPath.trimCharactersAtEnd ("\\"));
        }

        auto* element = findValue (*key, valueName);

        if (element == nullptr)
        {
            element = key->createNewChildElement ("value");
            element->setAttribute ("name", valueName);
        }

        // Type and data are overwritten together, so writing a string over an existing DWORD value
        // changes its type.
        element->setAttribute ("type", value.type == Type::dword ? "REG_DWORD" : "REG_SZ");
        // A DWORD goes through int64, so large values are written as unsigned decimal text; for
        // example, 4294967295 stays 4294967295.
        element->setAttribute ("data",
                               value.type == Type::dword ? juce::String ((juce::int64) value.dword) : value.text);

        if (! file.getParentDirectory().createDirectory())
            return false;

        // The temporary file sits beside the target and is then moved over it. A failed write
        // returns false and leaves the old file in place.
        juce::TemporaryFile temporary (file);

        if (! xml->writeTo (temporary.getFile()))
            return false;

        return temporary.overwriteTargetFileWithTemporary();
    }
}
