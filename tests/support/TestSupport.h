#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace testing_support
{
    // A fresh folder removed with everything in it at the end of its scope.
    class TemporaryFolder final
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
    };

    // Sets (or, with an empty optional, unsets) an environment variable and
    // puts the old value back at the end of its scope.
    class ScopedEnvironment final
    {
    public:
        ScopedEnvironment (std::string name, std::optional<std::string> value);
        ~ScopedEnvironment();

    private:
        std::string name;
        std::optional<std::string> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };

    // Runs fn on the message thread and waits for it to finish.
    void runOnMessageThread (std::function<void()> fn);

    // Waits until condition() holds, checking every 10 ms; false after timeoutMs.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

    // A new folder with a name no other process can take (mkdtemp).
    juce::File makeUniqueFolder (const char* prefix);

    // The HOME that the whole test run uses (a temporary folder).
    juce::File getTestHome();

    // Writes the picture as a PNG, replacing the file (and making its folder).
    bool writePng (const juce::Image& image, const juce::File& file);

    // How many pixels of the area are within tolerance of the colour in each
    // of red, green and blue.
    int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 23);

    // A loopback port where nothing listens and nothing can start to while
    // this exists: the port is bound but never listened on, so connections
    // are refused. A port merely closed again could be taken by another test.
    class RefusingPort final
    {
    public:
        RefusingPort();
        ~RefusingPort();

        int get() const noexcept { return port; }
        std::string getRootUrl() const { return "http://127.0.0.1:" + std::to_string (port) + "/"; }

    private:
        int descriptor = -1;
        int port = 0;

        JUCE_DECLARE_NON_COPYABLE (RefusingPort)
    };

    // The folder source seen again at target (a bind mount) while this
    // exists; isMounted() is false where mounting is not allowed (not root,
    // or no mount rights in this namespace). Declare it after the folders it
    // joins, so that it is gone before they are removed.
    class ScopedBindMount final
    {
    public:
        ScopedBindMount (const juce::File& source, const juce::File& target);
        ~ScopedBindMount();

        bool isMounted() const noexcept { return mounted; }

    private:
        std::string target;
        bool mounted = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedBindMount)
    };

    // A fresh file system in memory (tmpfs) mounted at target while this
    // exists; as ScopedBindMount where mounting is not allowed.
    class ScopedMemoryMount final
    {
    public:
        explicit ScopedMemoryMount (const juce::File& target);
        ~ScopedMemoryMount();

        bool isMounted() const noexcept { return mounted; }

    private:
        std::string target;
        bool mounted = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedMemoryMount)
    };

    // lstat of the file; nothing when it does not exist. A file replaced
    // through a temporary file and a rename has a new inode, so comparing
    // inodes tells a rewrite without waiting for the clock to move.
    std::optional<struct stat> fileStatus (const juce::File& file);
}
