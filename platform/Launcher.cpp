#include "platform/Launcher.h"

#include <atomic>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
    namespace
    {
        class SystemLauncher final : public Launcher
        {
        public:
            bool spawn (const juce::StringArray& arguments) override
            {
                if (arguments.isEmpty() || arguments[0].isEmpty())
                    return false;

                std::vector<std::string> storage;
                storage.reserve ((size_t) arguments.size());

                for (const auto& argument : arguments)
                    storage.emplace_back (argument.toStdString());

                std::vector<char*> argv;

                for (auto& argument : storage)
                    argv.push_back (argument.data());

                argv.push_back (nullptr);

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

                pid_t child = 0;
                const auto failure = posix_spawnp (&child, argv[0], nullptr, &attributes, argv.data(), environ);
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

    Launcher& getLauncher()
    {
        return *current.load();
    }

    void setLauncher (Launcher* replacement)
    {
        current = replacement != nullptr ? replacement : &systemLauncher;
    }

    bool isProgramOnPath (const juce::String& program)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (folder.isNotEmpty())
                if (const auto candidate = juce::File (folder).getChildFile (program);
                    candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return true;

        return false;
    }

    juce::StringArray argumentsToStartFile (const juce::File& file, bool wineInstalled)
    {
        if (wineInstalled && file.hasFileExtension (".exe"))
            return { "wine", file.getFullPathName() };

        return { "xdg-open", file.getFullPathName() };
    }

    bool startFile (const juce::File& file)
    {
        return getLauncher().spawn (argumentsToStartFile (file, isProgramOnPath ("wine")));
    }

    bool openUrl (const juce::String& url)
    {
        return url.isNotEmpty() && getLauncher().spawn ({ "xdg-open", url });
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
