#include "platform/PosixFiles.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // Nested folders deeper than this are moved up to the top before they
        // are emptied, so that the descriptors held stay few however deep a
        // tree is.
        constexpr int deepestEmptied = 16;

        // Passes over the top folder: one more for each time a tree was found
        // deeper than the limit, up to this.
        constexpr int mostPasses = 256;

        // Which mount the folder lies on. A bind mount of the same file system
        // has the same device, so the mount's own number where the kernel
        // tells it.
        using Mount = std::optional<std::pair<unsigned long long, dev_t>>;

        Mount mountOf (int folder)
        {
            struct statx info
            {};

            if (::statx (folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0)
                return std::nullopt;

            const auto mount = (info.stx_mask & STATX_MNT_ID) != 0 ? (unsigned long long) info.stx_mnt_id : 0ull;
            return std::make_pair (mount, (dev_t) makedev (info.stx_dev_major, info.stx_dev_minor));
        }

        // A folder inside on the given mount, opened without following a link;
        // -1 for anything else. One closed even to its owner (an installer may
        // leave such) is opened for the owner first, or nothing in it could
        // go. The folder is held from the start, so neither the mount check
        // nor the change of mode can land on what took its name meanwhile, and
        // a file system mounted there keeps its mode.
        // modeBefore, when given, gets the folder's mode as it was found.
        int openToEmpty (int parent, const char* name, const Mount& mount, mode_t* modeBefore = nullptr)
        {
            const FileDescriptor held (::openat (parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info
            {};

            if (held.fd < 0 || mountOf (held.fd) != mount || ::fstat (held.fd, &info) != 0)
                return -1;

            if (modeBefore != nullptr)
                *modeBefore = info.st_mode & 07777;

            // A descriptor opened for its path only takes no fchmod.
            if ((info.st_mode & S_IRWXU) != S_IRWXU)
                ::chmod (("/proc/self/fd/" + std::to_string (held.fd)).c_str(), (info.st_mode & 07777) | S_IRWXU);

            return ::openat (held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }

        // The parent folder and the name of a folder's absolute path; nothing
        // for "." or "..", which would name the parent or the one above it,
        // nor for a relative path, which depends on where the process stands.
        std::optional<std::pair<std::string, std::string>> splitFolderPath (const std::string& path)
        {
            const auto slash = path.find_last_of ('/');

            if (path.empty() || path.front() != '/' || slash + 1 == path.size())
                return std::nullopt;

            auto name = path.substr (slash + 1);

            if (name == "." || name == "..")
                return std::nullopt;

            return std::make_pair (slash == 0 ? std::string ("/") : path.substr (0, slash), std::move (name));
        }

        struct Emptying
        {
            int top;                                                // the folder being emptied
            const std::function<bool (const std::string&)>& keep;   // which of its own entries stay
            Mount mount;                                            // the top folder's
            int movedNames = 0;                                     // names given to folders moved up
            bool anotherPass = false;                               // something was moved up, or will be
        };

        // Folders at the depth limit are moved up into the top folder for a
        // later pass. False when something was left.
        bool removeEntries (int folder, int depth, Emptying& emptying)
        {
            const auto names = entryNames (folder);

            if (! names)
                return false;

            auto removedAll = true;

            for (const auto& name : *names)
            {
                if (depth == 0 && emptying.keep && emptying.keep (name))
                    continue;

                if (::unlinkat (folder, name.c_str(), 0) == 0 || errno == ENOENT)
                    continue;

                if (errno != EISDIR)
                {
                    removedAll = false;
                    continue;
                }

                if (depth == deepestEmptied)
                {
                    // Never onto a name in use; that one goes in this pass, so
                    // the next may move the folder.
                    const auto movedName = ".deep-" + std::to_string (emptying.movedNames++);
                    const auto moved =
                        ::renameat2 (folder, name.c_str(), emptying.top, movedName.c_str(), RENAME_NOREPLACE) == 0;

                    emptying.anotherPass = emptying.anotherPass || moved || errno == EEXIST;
                    removedAll = removedAll && moved;
                    continue;
                }

                // A file system mounted inside is not ours to empty.
                const FileDescriptor inner (openToEmpty (folder, name.c_str(), emptying.mount));

                if (inner.fd < 0)
                {
                    removedAll = false;
                    continue;
                }

                if (! removeEntries (inner.fd, depth + 1, emptying)
                    || (::unlinkat (folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
                    removedAll = false;
            }

            return removedAll;
        }
    }

    bool writeAll (int descriptor, const void* data, std::size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (descriptor, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (std::size_t) written;
        }

        return true;
    }

    FileDescriptor::~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isPrivateFolderOfUser (int folder)
    {
        struct stat info
        {};

        return ::fstat (folder, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
               && (info.st_mode & 0077) == 0;
    }

    bool isPrivateFolderOfUser (const std::string& path)
    {
        const FileDescriptor held (::open (path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        return held.fd >= 0 && isPrivateFolderOfUser (held.fd);
    }

    bool makePrivateFolder (const std::string& path)
    {
        ::mkdir (path.c_str(), 0700);

        // Held first, so that the change of mode lands on the folder looked at.
        const FileDescriptor held (::open (path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {};

        if (held.fd < 0 || ::fstat (held.fd, &info) != 0)
            return false;

        // A descriptor opened for its path only takes no fchmod.
        if (S_ISDIR (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) != 0)
            ::chmod (("/proc/self/fd/" + std::to_string (held.fd)).c_str(), 0700);

        return isPrivateFolderOfUser (held.fd);
    }

    std::optional<std::vector<std::string>> entryNames (int folder)
    {
        const auto copy = ::dup (folder);

        if (copy < 0)
            return std::nullopt;

        auto* directory = ::fdopendir (copy);

        if (directory == nullptr)
        {
            ::close (copy);
            return std::nullopt;
        }

        // The copy shares the folder's read position with the original, where
        // an earlier listing left it.
        ::rewinddir (directory);
        std::vector<std::string> names;

        while (const auto* entry = ::readdir (directory))
            if (const std::string name (entry->d_name); name != "." && name != "..")
                names.push_back (name);

        ::closedir (directory);
        return names;
    }

    bool emptyFolder (int folder, const std::function<bool (const std::string&)>& keep)
    {
        const auto mount = mountOf (folder);

        if (! mount)
            return false;

        Emptying emptying { folder, keep, *mount };

        for (auto pass = 0; pass < mostPasses; ++pass)
        {
            emptying.anotherPass = false;
            const auto removedAll = removeEntries (folder, 0, emptying);

            if (! emptying.anotherPass)
                return removedAll;
        }

        return false;
    }

    int openPrivateFolder (const std::string& path)
    {
        const auto split = splitFolderPath (path);

        if (! split)
            return -1;

        const auto& [parentPath, name] = *split;
        const FileDescriptor parent (::open (parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto mount = parent.fd >= 0 ? mountOf (parent.fd) : std::nullopt;

        if (! mount)
            return -1;

        // Removed and made once; once more when a second hub starting at the
        // same time takes it away meanwhile.
        for (auto attempt = 0; attempt < 3; ++attempt)
        {
            if (::mkdirat (parent.fd, name.c_str(), 0700) != 0 && errno != EEXIST)
                return -1;

            // Held before anything else, so that what is looked at is what is
            // used, and a FIFO put there does not hold the hub up.
            const FileDescriptor held (::openat (parent.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info
            {};

            if (held.fd < 0 || ::fstat (held.fd, &info) != 0)
                continue;

            // Whoever mounted a file system there keeps it as it is.
            if (mountOf (held.fd) != mount)
                return -1;

            if (! S_ISDIR (info.st_mode))
            {
                if (::unlinkat (parent.fd, name.c_str(), 0) != 0 && errno != ENOENT)
                    return -1;

                continue;
            }

            FileDescriptor opened (::openat (held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));

            if (opened.fd < 0)
                continue;

            if (isPrivateFolderOfUser (opened.fd))
                return std::exchange (opened.fd, -1);

            // Closed to others first, when it is this user's, so that nothing
            // more comes in while it empties.
            ::fchmod (opened.fd, 0700);

            if (! emptyFolder (opened.fd)
                || (::unlinkat (parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
                return -1;
        }

        return -1;
    }

    bool removeFolder (const std::string& path)
    {
        const auto split = splitFolderPath (path);

        if (! split)
            return false;

        const auto& [parentPath, name] = *split;
        const FileDescriptor parent (::open (parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        return parent.fd >= 0 && removeFolderIn (parent.fd, name);
    }

    bool removeFolderIn (int parent, const std::string& name, const std::function<bool (int)>& mayGo)
    {
        if (name.empty() || name == "." || name == ".." || name.find ('/') != std::string::npos)
            return false;

        // A folder mounted there is not ours to empty either.
        mode_t modeBefore = 0;
        const FileDescriptor folder (openToEmpty (parent, name.c_str(), mountOf (parent), &modeBefore));

        if (folder.fd < 0)
            return false;

        if (mayGo && ! mayGo (folder.fd))
        {
            ::fchmod (folder.fd, modeBefore);
            return false;
        }

        const auto emptied = emptyFolder (folder.fd);
        return emptied && (::unlinkat (parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
}
