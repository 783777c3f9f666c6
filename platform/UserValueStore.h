#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
    // The per-user store of typed values that stands where Windows keeps
    // HKEY_CURRENT_USER: keys are backslash-separated paths, each holding named
    // values of a type. Kept as one XML file in the user's configuration
    // folder, replaced whole through a temporary file on every write.
    class UserValueStore final
    {
    public:
        enum class Type
        {
            dword,
            string
        };

        struct Value
        {
            Type type = Type::dword;
            juce::uint32 dword = 0;
            juce::String text;
        };

        explicit UserValueStore (juce::File storeFile = getDefaultFile());

        // ~/.config/VELM Quillon/registry.xml
        static juce::File getDefaultFile();

        bool keyExists (const juce::String& keyPath) const;
        std::optional<Value> read (const juce::String& keyPath, const juce::String& valueName) const;

        // Create the key when missing. False when the store cannot be written.
        bool writeDword (const juce::String& keyPath, const juce::String& valueName, juce::uint32 value);
        bool writeString (const juce::String& keyPath, const juce::String& valueName, const juce::String& value);

        const juce::File& getFile() const noexcept { return file; }

    private:
        bool write (const juce::String& keyPath, const juce::String& valueName, const Value& value);

        juce::File file;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserValueStore)
    };
}
