/*
 * Builds tiny Windows PE images by running the mingw-w64 binutils as child processes inside one
 * work folder. Each public with… method hands resource-script text to link. link assembles a
 * shared entry-point object once per machine, compiles the script with windres into a COFF object
 * when there is one, and links everything with ld. Every tool goes through run, which sends its
 * output to a numbered log file, bounds its running time and throws std::runtime_error carrying
 * the log when it fails. The counter member is the shared state: each increment names a fresh log,
 * script, object or raw-data file, so successive calls never overwrite one another's inputs.
 */
#include "tests/catalogue/PeFixtureBuilder.h"

#include "platform/Launcher.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
    namespace
    {
        juce::String toolPrefix (PeFixtureBuilder::Machine machine)
        {
            // Any machine other than x64 gets the 32-bit tool prefix.
            return machine == PeFixtureBuilder::Machine::x64 ? "x86_64-w64-mingw32-" : "i686-w64-mingw32-";
        }

        juce::String quoted (const juce::File& file)
        {
            // The double quotes let a path containing spaces stand as one file name in the
            // resource script.
            return "\"" + file.getFullPathName() + "\"";
        }
    }

    PeFixtureBuilder::PeFixtureBuilder (juce::File workFolder)
        : folder (std::move (workFolder))
    {
        // Created here so that every later getChildFile has a folder to write into; a folder that
        // already exists is kept as it is.
        folder.createDirectory();
    }

    void PeFixtureBuilder::run (const juce::StringArray& command)
    {
        // command[0] must name a tool findable on PATH; the check turns a missing tool into a
        // message naming the packages, rather than a bare spawn failure.
        if (! platform::isProgramOnPath (command[0]))
            throw std::runtime_error (
                (command[0]
                 + " is not installed"
                   " (scripts/setup installs binutils-mingw-w64-x86-64 and binutils-mingw-w64-i686)")
                    .toStdString());

        // What the tool says goes to a file, so a chatty tool cannot stall on
        // a full pipe; it runs in a process group of its own, so a tool that
        // hangs is ended together with the helpers it started (windres runs cpp).
        const auto log = folder.getChildFile (juce::String (++counter) + ".log");
        // The strings must stay alive and unmoved until posix_spawnp returns, because argv holds
        // pointers into their buffers. argv is filled only after texts is complete, so no
        // reallocation can move them.
        std::vector<std::string> texts;

        for (const auto& argument : command)
            texts.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& text : texts)
            argv.push_back (text.data());

        // posix_spawnp needs argv to end with a null pointer.
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The child's stdout is the log, opened fresh and truncated, and stderr is duplicated onto
        // it, so both streams land in one file in the order written.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // Process group 0 makes the child the leader of a new group whose id is its own pid, which
        // is what kill (-child, ...) below relies on.
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);

        pid_t child = 0;
        // posix_spawnp searches PATH for texts[0]; the action and attribute objects are destroyed
        // right after, whether or not the spawn worked.
        const auto failure = posix_spawnp (&child, texts[0].c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (failure != 0)
            throw std::runtime_error ((command[0] + " could not be started").toStdString());

        // Waits for the exit itself: the descriptor becomes readable when the
        // child ends (a kernel without it gets no time limit).
        const int exitWatch = (int) ::syscall (SYS_pidfd_open, child, 0);
        pollfd watched { exitWatch, POLLIN, 0 };
        auto polled = 0;

        // poll is retried only after a signal interruption. A timeout leaves polled at 0 and any
        // other error leaves it negative, and both count as not ended.
        while (exitWatch >= 0 && (polled = ::poll (&watched, 1, timeoutMs)) < 0 && errno == EINTR)
        {
        }

        // When pidfd_open failed, the child counts as ended and waitpid below blocks until it
        // exits.
        const auto ended = exitWatch < 0 || polled == 1;

        if (! ended)
            ::kill (-child, SIGKILL);

        // waitpid reaps the child in every case, including after the kill, so no zombie process is
        // left.
        int status = 0;
        ::waitpid (child, &status, 0);

        if (exitWatch >= 0)
            ::close (exitWatch);

        // A killed child is reported as not ending in time; otherwise any non-zero or signalled
        // exit counts as failure. The log text is appended in both cases.
        if (! ended || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            throw std::runtime_error ((command.joinIntoString (" ") + (ended ? " failed:\n" : " did not end in time:\n")
                                       + log.loadFileAsString())
                                          .toStdString());
    }

    juce::File PeFixtureBuilder::assembleEntryPoint (Machine machine)
    {
        const auto source = folder.getChildFile ("start.s");
        const auto object = folder.getChildFile (machine == Machine::x64 ? "start64.o" : "start32.o");

        // The object is cached per machine by file name, so each work folder assembles it at most
        // once per machine; start.s is shared and rewritten before each assembly.
        if (! object.existsAsFile())
        {
            // A lone ret at the exported label start, which ld is told to use as the entry point
            // through -e start.
            source.replaceWithText (".globl start\nstart:\n    ret\n");
            run ({ toolPrefix (machine) + "as", source.getFullPathName(), "-o", object.getFullPathName() });
        }

        return object;
    }

    juce::File PeFixtureBuilder::link (const juce::String& name, const juce::String& rcText, Machine machine, bool dll)
    {
        // The stem is taken even when no script is compiled, so counter advances on every link.
        const auto stem = juce::String (++counter);
        const auto output = folder.getChildFile (name);
        juce::StringArray command { toolPrefix (machine) + "ld", assembleEntryPoint (machine).getFullPathName() };

        if (rcText.isNotEmpty())
        {
            const auto rc = folder.getChildFile (stem + ".rc");
            const auto object = folder.getChildFile (stem + ".res.o");
            rc.replaceWithText (rcText);
            // windres is given cpp as its preprocessor, and the COFF object it writes is linked
            // beside the entry point.
            run ({ toolPrefix (machine) + "windres", "--preprocessor=cpp", rc.getFullPathName(), "-O", "coff", "-o",
                   object.getFullPathName() });
            command.add (object.getFullPathName());
        }

        command.addArray ({ "-e", "start", "-o", output.getFullPathName() });
        // A DLL is linked with --dll; an executable gets the windows subsystem.
        command.addArray (dll ? juce::StringArray { "--dll" } : juce::StringArray { "--subsystem", "windows" });
        run (command);
        return output;
    }

    juce::File PeFixtureBuilder::withVersion (const juce::String& name, const juce::String& fileVersion,
                                              const juce::String& productVersion, Machine machine, bool dll)
    {
        // The numbers go into the fixed part of the resource, while the string block carries only
        // a FileDescription value.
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
        // An RCDATA resource with id 1 gives the image a resource section that holds no version
        // entry.
        return link (name, "1 RCDATA\nBEGIN\n  \"not a version\"\nEND\n", Machine::x64, false);
    }

    juce::File PeFixtureBuilder::withRawVersionResource (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // The bytes go to a numbered file that the script then names.
        const auto raw = folder.getChildFile (juce::String (++counter) + ".bin");
        raw.replaceWithData (bytes.getData(), bytes.getSize());
        // A numeric type with a file name makes the resource's data exactly the file's bytes, with
        // none of the structure a VERSIONINFO statement would build.
        return link (name, "1 16 " + quoted (raw) + "\n", Machine::x64, false);
    }
}
