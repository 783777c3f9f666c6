// libFuzzer entry point for unpacking a downloaded archive:
//   build-fuzz/fuzz/zip/quillon_fuzz_zip -dict=fuzz/zip/zip.dict -max_len=16384 -timeout=10 fuzz/zip/corpus
// Any bytes, saved as a downloaded ".zip" and finished as the download
// manager does, are unpacked into a folder of their own inside the extraction
// folder with only files from there started, or refused with nothing left.
// Nothing appears beside the extraction folder, and HOME is a sentinel folder
// that must stay empty ("~" read as home would land there). The corpus
// replay test calls it on fuzz/zip/corpus in every build.

#include "hub/downloads/FinishedDownload.h"
#include "platform/Launcher.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    std::vector<std::string> listFolder (const std::string& folder)
    {
        std::vector<std::string> names;

        if (auto* dir = ::opendir (folder.c_str()))
        {
            while (const auto* entry = ::readdir (dir))
                if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                    names.emplace_back (entry->d_name);

            ::closedir (dir);
        }

        return names;
    }

    // Whether anything under folder is a link, or not a file or a folder.
    bool holdsOnlyFilesAndFolders (const std::string& folder)
    {
        const auto visit = [] (const char*, const struct stat* info, int, FTW*)
        { return S_ISREG (info->st_mode) || S_ISDIR (info->st_mode) ? 0 : 1; };

        return ::nftw (folder.c_str(), visit, 16, FTW_PHYS) == 0;
    }

    void removeInside (const std::string& folder)
    {
        const auto removeOne = [] (const char* path, const struct stat*, int, FTW* where)
        {
            if (where->level > 0)
                ::remove (path);

            return 0;
        };

        ::nftw (folder.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }

    class Recorder final : public platform::Launcher
    {
    public:
        bool spawn (const juce::StringArray& arguments) override
        {
            launches.push_back (arguments);
            return true;
        }

        std::vector<juce::StringArray> launches;
    };

    // HOME and the launcher stay replaced only during one input, so the
    // replay test leaves the rest of the test run as it was.
    class Replaced final
    {
    public:
        Replaced (const std::string& home, Recorder& recorder)
        {
            if (const auto* value = std::getenv ("HOME"))
                previousHome = value;

            ::setenv ("HOME", home.c_str(), 1);
            platform::setLauncher (&recorder);
        }

        ~Replaced()
        {
            platform::setLauncher (nullptr);

            if (previousHome.has_value())
                ::setenv ("HOME", previousHome->c_str(), 1);
            else
                ::unsetenv ("HOME");
        }

    private:
        std::optional<std::string> previousHome;
    };

    struct Folders
    {
        Folders()
        {
            std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("quillon-fuzz-zip.XXXXXX")
                                      .getFullPathName()
                                      .toStdString();
            check (::mkdtemp (pattern.data()) != nullptr);
            base = pattern;
            home = base + "/home";
            downloads = base + "/downloads";
            extraction = base + "/extraction";

            for (const auto* folder : { &home, &downloads, &extraction })
                check (::mkdir (folder->c_str(), 0700) == 0);
        }

        ~Folders()
        {
            removeInside (base);
            ::rmdir (base.c_str());
        }

        std::string base, home, downloads, extraction;
    };

    const Folders& getFolders()
    {
        static const Folders folders;
        return folders;
    }

    // One run for every input, as the download manager has.
    hub::UnpackRun& getRun()
    {
        static hub::UnpackRun run;
        return run;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& folders = getFolders();
    const juce::File archive (juce::String (folders.downloads) + "/Installer.zip");
    const juce::File extraction (juce::String (folders.extraction));
    check (archive.replaceWithData (data, size));

    Recorder recorder;
    std::optional<hub::FinishedDownloadOutcome> outcome;

    {
        const Replaced replaced (folders.home, recorder);
        outcome = hub::handleFinishedDownload (archive, extraction, "Installer", getRun(), {});
    }

    using Outcome = hub::FinishedDownloadOutcome;
    const auto unpacked = listFolder (folders.extraction);

    check (listFolder (folders.home).empty());
    check (listFolder (folders.downloads).empty());
    check (listFolder (folders.base).size() == 3);
    check (holdsOnlyFilesAndFolders (folders.extraction));

    if (*outcome == Outcome::archiveDamaged)
    {
        check (unpacked.empty() && recorder.launches.empty());
    }
    else
    {
        check (*outcome == Outcome::installersStarted || *outcome == Outcome::folderOpened);
        check (unpacked.size() == 1);

        const auto own = extraction.getChildFile (juce::String (unpacked.front()));
        const auto opened = *outcome == Outcome::folderOpened;
        check (opened ? recorder.launches.size() == 1
                      : recorder.launches.size() <= hub::mostInstallersPerArchive && ! recorder.launches.empty());

        juce::StringArray started;

        for (const auto& arguments : recorder.launches)
        {
            const juce::File file (arguments[arguments.size() - 1]);
            check (opened ? file == own : file.isAChildOf (own) && file.existsAsFile() && file.getFileExtension() == ".exe");
            check (! started.contains (file.getFullPathName()));
            started.add (file.getFullPathName());
        }
    }

    removeInside (folders.extraction);
    return 0;
}
