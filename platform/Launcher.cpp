#include "platform/Launcher.h"
#include "platform/PosixFiles.h"
#include "platform/Settings.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
    namespace
    {
        // The environment without the hub's own secrets: a started program (an
        // installer, a browser) has no business with the client secret or the
        // token file's keys. Main takes them out of the environment at start;
        // this holds for any set there later, and wherever main did not run.
        std::vector<std::string> environmentForChildren()
        {
            std::vector<std::string> entries;

            for (auto** entry = environ; *entry != nullptr; ++entry)
            {
                const std::string text (*entry);

                if (! settings::isSecretVariable (juce::String::fromUTF8 (text.substr (0, text.find ('=')).c_str())))
                    entries.push_back (text);
            }

            return entries;
        }

        std::vector<char*> pointersTo (std::vector<std::string>& texts)
        {
            std::vector<char*> pointers;

            for (auto& text : texts)
                pointers.push_back (text.data());

            pointers.push_back (nullptr);
            return pointers;
        }

        class SystemLauncher final : public Launcher
        {
        public:
            bool spawn (const juce::StringArray& arguments) override { return start (arguments, -1); }

            bool spawnHoldingFolder (const juce::StringArray& arguments, int folderLock) override
            {
                return start (arguments, folderLock);
            }

        private:
            static constexpr int folderLockInChild = STDERR_FILENO + 1;

            bool start (const juce::StringArray& arguments, int folderLock)
            {
                if (arguments.isEmpty())
                    return false;

                const auto program = findProgram (arguments[0]);

                if (program == juce::File())
                    return false;

                std::vector<std::string> argumentTexts;

                for (const auto& argument : arguments)
                    argumentTexts.emplace_back (argument.toStdString());

                auto environmentTexts = environmentForChildren();
                const auto argv = pointersTo (argumentTexts);
                const auto envp = pointersTo (environmentTexts);

                posix_spawnattr_t attributes;
                posix_spawnattr_init (&attributes);

                // The child starts its own session with default signal handling,
                // so closing the hub does not take it down.
                sigset_t defaults;
                sigemptyset (&defaults);
                sigaddset (&defaults, SIGPIPE);
                sigaddset (&defaults, SIGCHLD);
                posix_spawnattr_setsigdefault (&attributes, &defaults);

                sigset_t none;
                sigemptyset (&none);
                posix_spawnattr_setsigmask (&attributes, &none);
                posix_spawnattr_setflags (&attributes,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

                // The child keeps standard input, output and error only: the hub's
                // sockets (the toolkit's, the hand-over's, live connections to the
                // services) must not outlive it in an installer or in Wine's server.
                // Closing in the child reaches descriptors that other threads open
                // while this runs, which marking them close-on-exec here would not.
                // A folder's lock is the one exception. It is copied above the
                // number it gets first, since dup2 onto its own number would
                // leave it closed on exec.
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init (&actions);
                const FileDescriptor lockCopy (folderLock >= 0
                                                   ? ::fcntl (folderLock, F_DUPFD_CLOEXEC, folderLockInChild + 1)
                                                   : -1);
                const auto firstClosed = lockCopy.fd >= 0 ? folderLockInChild + 1 : folderLockInChild;

                if ((folderLock >= 0 && lockCopy.fd < 0)
                    || (lockCopy.fd >= 0
                        && posix_spawn_file_actions_adddup2 (&actions, lockCopy.fd, folderLockInChild) != 0)
                    || posix_spawn_file_actions_addclosefrom_np (&actions, firstClosed) != 0)
                {
                    posix_spawn_file_actions_destroy (&actions);
                    posix_spawnattr_destroy (&attributes);
                    return false;
                }

                // posix_spawn, not posix_spawnp: the path was found above, and only
                // there (posix_spawnp would also look in the working folder).
                pid_t child = 0;
                const auto failure = posix_spawn (&child, program.getFullPathName().toRawUTF8(), &actions, &attributes,
                                                  argv.data(), envp.data());
                posix_spawn_file_actions_destroy (&actions);
                posix_spawnattr_destroy (&attributes);

                if (failure != 0)
                    return false;

                // The hub never waits for what it starts; reap it in the background
                // so no zombie is left behind.
                std::thread ([child] { ::waitpid (child, nullptr, 0); }).detach();
                return true;
            }
        };

        SystemLauncher systemLauncher;
        std::atomic<Launcher*> current { &systemLauncher };
    }

    bool Launcher::spawnHoldingFolder (const juce::StringArray& arguments, int)
    {
        return spawn (arguments);
    }

    Launcher& getLauncher()
    {
        return *current.load();
    }

    void setLauncher (Launcher* replacement)
    {
        current = replacement != nullptr ? replacement : &systemLauncher;
    }

    juce::File findProgram (const juce::String& program)
    {
        if (program.isEmpty())
            return {};

        if (program.containsChar ('/'))
            return juce::File::isAbsolutePath (program) ? juce::File (program) : juce::File();

        auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        if (path.isEmpty())
            path = "/usr/bin:/bin";

        // Only absolute folders: an empty or relative element of PATH names the
        // working folder, which may hold a downloaded file of the same name.
        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (folder.startsWithChar ('/'))
                if (const auto candidate = juce::File (folder).getChildFile (program);
                    candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return candidate;

        return {};
    }

    bool isProgramOnPath (const juce::String& program)
    {
        return findProgram (program) != juce::File();
    }

    juce::StringArray argumentsToStartFile (const juce::File& file, bool wineInstalled)
    {
        if (wineInstalled && file.hasFileExtension (".exe"))
            return { "wine", file.getFullPathName() };

        return { "xdg-open", file.getFullPathName() };
    }

    bool startFile (const juce::File& file, int folderLock)
    {
        const auto arguments = argumentsToStartFile (file, isProgramOnPath ("wine"));
        return folderLock >= 0 ? getLauncher().spawnHoldingFolder (arguments, folderLock)
                               : getLauncher().spawn (arguments);
    }

    bool isWebAddress (const juce::String& url)
    {
        for (const auto* scheme : { "http://", "https://" })
            if (url.startsWithIgnoreCase (scheme) && url.length() > (int) std::strlen (scheme))
                return true;

        return false;
    }

    bool openUrl (const juce::String& url)
    {
        // xdg-open hands any other scheme (file:, a desktop-file handler) to
        // whatever program claims it, and the addresses come from outside.
        return isWebAddress (url) && getLauncher().spawn ({ "xdg-open", url });
    }

    bool openFolder (const juce::File& folder)
    {
        return getLauncher().spawn ({ "xdg-open", folder.getFullPathName() });
    }

    bool revealFile (const juce::File& file)
    {
        return openFolder (file.isDirectory() ? file : file.getParentDirectory());
    }
}
