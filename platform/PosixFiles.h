#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// File work done through descriptors, for folders whose contents come from
// outside (archives, what installers leave, what others planted): no link is
// ever followed and the toolkit's path handling is kept out.
namespace platform
{
    // Writes every byte to the descriptor, going on after interruptions and
    // short writes. False on any error.
    bool writeAll (int descriptor, const void* data, std::size_t size);

    // A descriptor closed at the end of its scope; -1 holds none.
    struct FileDescriptor
    {
        explicit FileDescriptor (int fdToOwn) noexcept
            : fd (fdToOwn)
        {
        }

        ~FileDescriptor();

        FileDescriptor (const FileDescriptor&) = delete;
        FileDescriptor& operator= (const FileDescriptor&) = delete;

        int fd;
    };

    // Whether the open file is a folder of this user that nobody else may
    // enter or write into: the one test of every private folder of the hub's.
    bool isPrivateFolderOfUser (int folder);

    // The same of what path names, a link not followed.
    bool isPrivateFolderOfUser (const std::string& path);

    // Makes the folder at path, mode 0700, unless it is there, and closes one
    // of this user's to others; never follows a link. Whether a private
    // folder of this user stands there then. Its parent must exist.
    bool makePrivateFolder (const std::string& path);

    // The names of the folder's entries, "." and ".." left out; nothing when
    // it cannot be read.
    std::optional<std::vector<std::string>> entryNames (int folder);

    // Removes everything in the folder but the entries of its own that keep
    // (when given) says to keep: folders with all they hold, folders closed
    // even to their owner opened first. Never follows a link and never enters
    // another file system mounted inside. Goes on past what it cannot remove;
    // false when something was left.
    bool emptyFolder (int folder, const std::function<bool (const std::string&)>& keep = {});

    // The folder at path, opened, and made a private folder of this user
    // first: whatever else stands there (a link, a file, a folder of someone
    // else's or one others may enter) is removed, all it holds with it, and a
    // fresh folder made, mode 0700. A file system mounted there is not the
    // hub's: it is neither emptied, changed nor removed. Its parent must
    // exist. -1 when the folder cannot be had.
    int openPrivateFolder (const std::string& path);

    // The folder at path and all it holds, as emptyFolder; nothing when path
    // names a link or no folder, is not absolute, or ends in "." or "..".
    // False when something was left.
    bool removeFolder (const std::string& path);

    // The folder name in the open folder parent, as removeFolder, once mayGo
    // (when given) agrees, asked with the folder opened: it is emptied through
    // that same descriptor, whatever takes its name meanwhile. A folder mayGo
    // refuses keeps its mode. False when something was left or refused.
    bool removeFolderIn (int parent, const std::string& name, const std::function<bool (int folder)>& mayGo = {});
}
