#include "tests/catalogue/PeFixtureBuilder.h"

#include "platform/Launcher.h"

#include <stdexcept>

namespace testing_support
{
    namespace
    {
        juce::String toolPrefix (PeFixtureBuilder::Machine machine)
        {
            return machine == PeFixtureBuilder::Machine::x64 ? "x86_64-w64-mingw32-" : "i686-w64-mingw32-";
        }

        juce::String quoted (const juce::File& file)
        {
            return "\"" + file.getFullPathName() + "\"";
        }
    }

    PeFixtureBuilder::PeFixtureBuilder (juce::File workFolder)
        : folder (std::move (workFolder))
    {
        folder.createDirectory();
    }

    void PeFixtureBuilder::run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! platform::isProgramOnPath (command[0])
            || ! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            throw std::runtime_error (
                (command[0]
                 + " is not installed"
                   " (scripts/setup installs binutils-mingw-w64-x86-64 and binutils-mingw-w64-i686)")
                    .toStdString());

        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
            throw std::runtime_error ((command.joinIntoString (" ") + " failed:\n" + output).toStdString());
    }

    juce::File PeFixtureBuilder::assembleEntryPoint (Machine machine)
    {
        const auto source = folder.getChildFile ("start.s");
        const auto object = folder.getChildFile (machine == Machine::x64 ? "start64.o" : "start32.o");

        if (! object.existsAsFile())
        {
            source.replaceWithText (".globl start\nstart:\n    ret\n");
            run ({ toolPrefix (machine) + "as", source.getFullPathName(), "-o", object.getFullPathName() });
        }

        return object;
    }

    juce::File PeFixtureBuilder::link (const juce::String& name, const juce::String& rcText, Machine machine, bool dll)
    {
        const auto stem = juce::String (++counter);
        const auto output = folder.getChildFile (name);
        juce::StringArray command { toolPrefix (machine) + "ld", assembleEntryPoint (machine).getFullPathName() };

        if (rcText.isNotEmpty())
        {
            const auto rc = folder.getChildFile (stem + ".rc");
            const auto object = folder.getChildFile (stem + ".res.o");
            rc.replaceWithText (rcText);
            run ({ toolPrefix (machine) + "windres", "--preprocessor=cpp", rc.getFullPathName(), "-O", "coff", "-o",
                   object.getFullPathName() });
            command.add (object.getFullPathName());
        }

        command.addArray ({ "-e", "start", "-o", output.getFullPathName() });
        command.addArray (dll ? juce::StringArray { "--dll" } : juce::StringArray { "--subsystem", "windows" });
        run (command);
        return output;
    }

    juce::File PeFixtureBuilder::withVersion (const juce::String& name, const juce::String& fileVersion,
                                              const juce::String& productVersion, Machine machine, bool dll)
    {
        return link (name,
                     "1 VERSIONINFO\n"
                     "FILEVERSION "
                         + fileVersion
                         + "\n"
                           "PRODUCTVERSION "
                         + productVersion
                         + "\n"
                           "BEGIN\n"
                           "  BLOCK \"StringFileInfo\"\n"
                           "  BEGIN\n"
                           "    BLOCK \"040904B0\"\n"
                           "    BEGIN\n"
                           "      VALUE \"FileDescription\", \"Quillon test fixture\"\n"
                           "    END\n"
                           "  END\n"
                           "  BLOCK \"VarFileInfo\"\n"
                           "  BEGIN\n"
                           "    VALUE \"Translation\", 0x409, 1200\n"
                           "  END\n"
                           "END\n",
                     machine, dll);
    }

    juce::File PeFixtureBuilder::withoutResources (const juce::String& name)
    {
        return link (name, {}, Machine::x64, false);
    }

    juce::File PeFixtureBuilder::withOtherResource (const juce::String& name)
    {
        return link (name, "1 RCDATA\nBEGIN\n  \"not a version\"\nEND\n", Machine::x64, false);
    }

    juce::File PeFixtureBuilder::withRawVersionResource (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto raw = folder.getChildFile (juce::String (++counter) + ".bin");
        raw.replaceWithData (bytes.getData(), bytes.getSize());
        return link (name, "1 16 " + quoted (raw) + "\n", Machine::x64, false);
    }
}
