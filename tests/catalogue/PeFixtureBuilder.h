#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    // Makes small Windows executables with the mingw-w64 binutils (windres, as,
    // ld), an independent producer of the PE format. Throws std::runtime_error
    // with the tool's output when a tool is missing or fails, so a machine
    // without them fails the tests loudly instead of skipping them.
    class PeFixtureBuilder final
    {
    public:
        enum class Machine
        {
            x64,
            x86
        };

        explicit PeFixtureBuilder (juce::File workFolder);

        // FILEVERSION and PRODUCTVERSION as written in a .rc file ("1,2,3,4").
        juce::File withVersion (const juce::String& name, const juce::String& fileVersion,
                                const juce::String& productVersion, Machine machine = Machine::x64, bool dll = false);

        // No resources at all.
        juce::File withoutResources (const juce::String& name);

        // Resources, but none of the version type.
        juce::File withOtherResource (const juce::String& name);

        // A version resource (type 16, id 1) holding exactly these bytes.
        juce::File withRawVersionResource (const juce::String& name, const juce::MemoryBlock& bytes);

    private:
        juce::File link (const juce::String& name, const juce::String& rcText, Machine machine, bool dll);
        juce::File assembleEntryPoint (Machine machine);
        // Runs one tool to its end; one that takes longer than timeoutMs is killed.
        void run (const juce::StringArray& command);

        static constexpr int timeoutMs = 60000;

        juce::File folder;
        int counter = 0;

        JUCE_DECLARE_NON_COPYABLE (PeFixtureBuilder)
    };
}
