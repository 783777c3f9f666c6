/*
 * Gathers the helpers that tests share. Unique temporary folders, environment overrides, bind and
 * tmpfs mounts and a bound but silent port each undo their effect in their destructors. The mount
 * helpers record whether mounting worked and unmount only what they mounted. Alongside these are
 * functions that run code on the message thread, poll for a condition, stat a file without
 * following links, write a PNG and count pixels close to a colour.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>

#include <future>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support
{
    juce::File makeUniqueFolder (const char* prefix)
    {
        // mkdtemp: test processes run in parallel, and a name that is merely
        // unused when looked at can be taken by another process a moment later.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "XXXXXX")
                           .getFullPathName()
                           .toStdString();

        // mkdtemp replaces the XXXXXX in place in the string's buffer, so pattern then holds the
        // path it created. On failure, a default juce::File is returned.
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        return juce::File (pattern);
    }

    TemporaryFolder::TemporaryFolder()
        : folder (makeUniqueFolder ("quillon-test-"))
    {
    }

    TemporaryFolder::~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    ScopedEnvironment::ScopedEnvironment (std::string variable, std::optional<std::string> value)
        : name (std::move (variable))
    {
        // The old value is copied now because setenv may invalidate getenv's pointer. An absent
        // variable leaves previous empty, so the destructor unsets the variable instead of setting
        // it to an empty value.
        if (const auto* old = std::getenv (name.c_str()))
            previous = old;

        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    ScopedEnvironment::~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    void runOnMessageThread (std::function<void()> fn)
    {
        // On the message thread, fn runs directly, because posting it and then waiting would block
        // the very loop that has to run it.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            fn();
            return;
        }

        std::promise<void> done;
        auto finished = done.get_future();

        // fn and done are captured by reference; they stay alive because finished.wait below
        // returns only after set_value has run.
        juce::MessageManager::callAsync (
            [&fn, &done]
            {
                fn();
                done.set_value();
            });

        finished.wait();
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // For example, timeoutMs 10000 means checking about every 10 ms for about 10 s. The
        // condition is tested before the first sleep, so one that already holds returns at once.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (10);
        }

        return true;
    }

    ScopedBindMount::ScopedBindMount (const juce::File& source, const juce::File& targetFolder)
        : target (targetFolder.getFullPathName().toStdString())
    {
        // With MS_BIND the file system type and data are ignored. Without mount rights the call
        // fails and mounted stays false.
        mounted = ::mount (source.getFullPathName().toRawUTF8(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }

    ScopedBindMount::~ScopedBindMount()
    {
        // MNT_DETACH detaches the mount even while files under it are still open, so the unmount
        // does not fail on a busy mount.
        if (mounted)
            ::umount2 (target.c_str(), MNT_DETACH);
    }

    ScopedMemoryMount::ScopedMemoryMount (const juce::File& targetFolder)
        : target (targetFolder.getFullPathName().toStdString())
    {
        // This is a tmpfs capped at 1 MiB; the source string only labels the mount.
        mounted = ::mount ("quillon-test", target.c_str(), "tmpfs", 0, "size=1m") == 0;
    }

    ScopedMemoryMount::~ScopedMemoryMount()
    {
        if (mounted)
            ::umount2 (target.c_str(), MNT_DETACH);
    }

    std::optional<struct stat> fileStatus (const juce::File& file)
    {
        struct stat info
        {};

        // lstat describes a symbolic link itself, not the file it points to.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;

        return info;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;

        // The old file is deleted first because juce::FileOutputStream writes at the end of an
        // existing file instead of replacing its contents.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        auto count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
            {
                // Alpha is ignored, and each channel must be within tolerance; with 23, a red of
                // 200 matches values from 177 to 223.
                const auto pixel = image.getPixelAt (x, y);

                if (std::abs (pixel.getRed() - colour.getRed()) <= tolerance
                    && std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance)
                    ++count;
            }

        return count;
    }

    RefusingPort::RefusingPort()
        : descriptor (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // The port is left at 0 so bind picks a free one, which getsockname reads back. If either
        // call fails, port stays 0. No listen follows, so connections are refused while the port
        // stays taken.
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (descriptor >= 0 && ::bind (descriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (descriptor, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);
    }

    RefusingPort::~RefusingPort()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
}
