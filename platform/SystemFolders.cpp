/*
 * Resolves the folders the program uses: a Wine prefix and its Windows-style folders, subfolders
 * of the user's cache folder under the application name, and the places where the user's sockets
 * live. Environment variables steer each choice, and they are accepted only when they hold an
 * absolute path. Folders that must be private go through ensurePrivateFolder, which hands the
 * final step to makePrivateFolder. The runtime lookups add isPrivateFolderOfUser and a
 * device-and-inode comparison, so that one folder is listed only once.
 */
#include "platform/SystemFolders.h"
#include "platform/ApplicationInfo.h"
#include "platform/PosixFiles.h"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        juce::File fromVariableOrHome (const char* variable, const char* underHome)
        {
            // Only an absolute path is taken. A relative or empty value falls back to the folder
            // under home; for example, XDG_CACHE_HOME=cache gives ~/.cache.
            if (const auto* value = std::getenv (variable); value != nullptr && *value == '/')
                return juce::File (juce::String::fromUTF8 (value));

            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (underHome);
        }

        // <application name>/<name> in $XDG_CACHE_HOME (or ~/.cache).
        juce::File getCacheFolder (const char* name)
        {
            return fromVariableOrHome ("XDG_CACHE_HOME", ".cache").getChildFile (applicationName).getChildFile (name);
        }
    }

    juce::File getWinePrefix()
    {
        return fromVariableOrHome ("WINEPREFIX", ".wine");
    }

    juce::File getCommonApplicationDataFolder()
    {
        return getWinePrefix().getChildFile ("drive_c").getChildFile ("ProgramData");
    }

    juce::File getProgramFilesFolder()
    {
        return getWinePrefix().getChildFile ("drive_c").getChildFile ("Program Files");
    }

    bool ensurePrivateFolder (const juce::File& folder)
    {
        // Only the chain of parents is made here, missing ancestors included. The folder itself is
        // left to makePrivateFolder.
        if (! folder.getParentDirectory().createDirectory())
            return false;

        return makePrivateFolder (folder.getFullPathName().toStdString());
    }

    juce::File getUserTemporaryFolder()
    {
        const auto folder = getCacheFolder ("tmp");

        return ensurePrivateFolder (folder) ? folder : juce::File();
    }

    juce::File getUserFontLinkFolder()
    {
        return getCacheFolder ("fonts");
    }

    namespace
    {
        // Compares device and inode numbers, so two paths that reach one folder through a link
        // count as the same. A path that cannot be stat'ed never matches.
        bool isSameFolder (const juce::File& a, const juce::File& b)
        {
            struct stat first
            {}, second {};

            return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0
                   && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev
                   && first.st_ino == second.st_ino;
        }
    }

    juce::File getUserRuntimeFolder()
    {
        // XDG_RUNTIME_DIR is used only when it is absolute and passes isPrivateFolderOfUser.
        // Otherwise the fallback under the cache folder is made and checked instead.
        if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
            if (isPrivateFolderOfUser (std::string (runtime)))
                return juce::File (juce::String::fromUTF8 (runtime));

        const auto folder = getCacheFolder ("run");
        return ensurePrivateFolder (folder) ? folder : juce::File();
    }

    juce::File getUsualRuntimeFolder()
    {
        if (const auto* usual = std::getenv ("QUILLON_USUAL_RUNTIME_DIR"); usual != nullptr && *usual == '/')
            return juce::File (juce::String::fromUTF8 (usual));

        // Built from the real user id; for example, uid 1000 gives /run/user/1000.
        return juce::File ("/run/user/" + juce::String ((juce::uint32) ::getuid()));
    }

    juce::Array<juce::File> getUserRuntimeFolders()
    {
        juce::Array<juce::File> folders;

        // An empty File here means there is no first folder. The loop below then adds nothing,
        // because it requires a non-empty list, so the result stays empty.
        if (const auto first = getUserRuntimeFolder(); first != juce::File())
            folders.add (first);

        // Looked at only, never made: no hub can listen in a folder that is not
        // there. Once only, under whatever name: a lock held through one name
        // would look taken through the other.
        for (const auto& other : { getCacheFolder ("run"), getUsualRuntimeFolder() })
            if (! folders.isEmpty() && isPrivateFolderOfUser (other.getFullPathName().toStdString())
                && std::none_of (folders.begin(), folders.end(),
                                 [&other] (const juce::File& each) { return isSameFolder (each, other); }))
                folders.add (other);

        return folders;
    }
}
