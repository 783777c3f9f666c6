/*
 * Serves an update feed and its downloads from an HttpServer, with state that tests can change
 * while it runs. The constructor builds the default files once. install() needs the server's root
 * URL to write each item's address, so it renders the default feed and registers three GET routes
 * only then. Under one mutex, defaults keeps what install() produced and current is what the
 * handlers answer from; the setters change only current, and reset() copies defaults back.
 */
#include "services/update/UpdateStandIn.h"

#include "services/update/StandInInstallers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace standin
{
    namespace
    {
        // largePrefix lies under downloadsPrefix; the server tries the longer prefix first, so
        // /downloads/large/... reaches answerLargeFile, not answerFile.
        constexpr const char* downloadsPrefix = "/downloads/";
        constexpr const char* largePrefix = "/downloads/large/";
        // One publication date for every item, so the default feed is the same on each run.
        constexpr const char* pubDate = "Fri, 03 Mar 2023 10:00:00 +0000";

        // Titles that also get a "Mac" item, with versions a Windows reader
        // must never see.
        const char* const macTitles[] = { "QUORIN", "YW-26", "U4", "MORVENT", UpdateStandIn::hubTitle };

        // Keeps letters, digits and '-', turns each space into '_', and drops everything else: "My
        // Plug 2.0" gives "My_Plug_20". The unsigned char cast keeps bytes above 127 a valid
        // argument to isalnum.
        std::string toFileStem (const std::string& title)
        {
            std::string stem;

            for (const auto c : title)
            {
                if (std::isalnum ((unsigned char) c) || c == '-')
                    stem += c;
                else if (c == ' ')
                    stem += '_';
            }

            return stem;
        }

        // Must agree with windowsInstaller, where index 2 is the bare executable, so only that
        // name ends in .exe.
        std::string windowsFileName (size_t index, const std::string& title)
        {
            // One plain program; the others come as archives.
            return toFileStem (title) + (index == 2 ? "_Setup.exe" : "_Setup.zip");
        }

        std::string windowsInstaller (size_t index, const std::string& title)
        {
            const auto stem = toFileStem (title);

            // The title's position picks the download's layout, so the hub meets each one; a title
            // "My Plug" at position 4 gets an archive holding only My_Plug_Setup.exe.
            switch (index)
            {
                case 0:   // two programs in one archive
                    return makeZipArchive (
                        { { stem + "_Setup.exe", makeFakeExecutable (title) },
                          { stem + "_Redistributables.exe", makeFakeExecutable (title + " redistributables") } });
                case 1:   // the program inside a folder
                    return makeZipArchive ({ { stem + "/" + stem + "_Setup.exe", makeFakeExecutable (title) } });
                case 2:
                    return makeFakeExecutable (title);
                default:
                    return makeZipArchive ({ { stem + "_Setup.exe", makeFakeExecutable (title) } });
            }
        }

        std::string hubFileName()
        {
            // hubVersion is appended without going through toFileStem, so any dots in it survive
            // into the name.
            return toFileStem (UpdateStandIn::hubTitle) + "_Setup_" + UpdateStandIn::hubVersion + ".exe";
        }

        std::string macFileName (const std::string& title)
        {
            return toFileStem (title) + "_Mac.dmg";
        }

        // Keys are the file names served under /downloads/; a later equal name replaces the
        // earlier bytes. Mac images are plain text, and the hub's own Mac image comes from
        // macTitles, which lists the hub.
        std::map<std::string, std::string> buildFiles()
        {
            std::map<std::string, std::string> files;
            const auto& titles = getPluginTitles();

            for (size_t i = 0; i < titles.size(); ++i)
                files[windowsFileName (i, titles[i])] = windowsInstaller (i, titles[i]);

            files[hubFileName()] = makeFakeExecutable (UpdateStandIn::hubTitle);

            for (const auto* title : macTitles)
                files[macFileName (title)] = "Stand-in disk image for " + std::string (title) + ".\n";

            return files;
        }

        std::string errorBody (int status)
        {
            return "The update service answers " + std::to_string (status) + ".\n";
        }

        std::string fileContentType (const std::string& fileName)
        {
            // The extension runs from the last dot, dot included: "a.tar.zip" gives ".zip", a name
            // with no dot gives "", and anything else, .dmg included, is octet-stream.
            const auto dot = fileName.find_last_of ('.');
            const auto extension = dot == std::string::npos ? std::string() : fileName.substr (dot);

            if (extension == ".zip")
                return "application/zip";

            if (extension == ".exe")
                return "application/vnd.microsoft.portable-executable";

            return "application/octet-stream";
        }
    }

    // current starts as a copy, so the setters never touch defaults.
    UpdateStandIn::UpdateStandIn()
    {
        defaults.files = buildFiles();
        current = defaults;
    }

    UpdateStandIn::~UpdateStandIn() = default;

    void UpdateStandIn::install (HttpServer& target)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Every address in the feed starts with this root, which is fixed only once the server
            // listens, so install() must follow the server's start().
            rootUrl = target.getRootUrl();

            const auto url = [this] (const std::string& fileName)
            {
                return rootUrl + "downloads/" + fileName;
            };
            // at() throws std::out_of_range for a name with no built file, so every name used
            // below must also be made by buildFiles().
            const auto length = [this] (const std::string& fileName)
            {
                return (std::uint64_t) defaults.files.at (fileName).size();
            };

            // Cleared so that a second install() rebuilds the list rather than appending to it.
            defaultItems.clear();
            const auto& titles = getPluginTitles();

            for (size_t i = 0; i < titles.size(); ++i)
            {
                const auto& title = titles[i];
                const auto fileName = windowsFileName (i, title);
                // Example: position 7 gives "1.2.9", from 7 % 5 and 7 + 2.
                const auto version = "1." + std::to_string (i % 5) + "." + std::to_string (i + 2);

                defaultItems.push_back ({ title, "Windows", version, url (fileName), length (fileName),
                                          title + " for Windows.", title + " Windows 版。", pubDate });

                // Titles in macTitles get a second, Mac item straight after their Windows one.
                if (std::find_if (std::begin (macTitles), std::end (macTitles),
                                  [&title] (const char* mac) { return title == mac; })
                    != std::end (macTitles))
                    defaultItems.push_back ({ title, "Mac", "9." + std::to_string (i) + ".0", url (macFileName (title)),
                                              length (macFileName (title)), title + " for macOS.",
                                              title + " macOS 版。", pubDate });
            }

            defaultItems.push_back ({ hubTitle, "Windows", hubVersion, url (hubFileName()), length (hubFileName()),
                                      "The VELM Quillon hub.", "VELM Quillon ハブ。", pubDate });
            defaultItems.push_back ({ hubTitle, "Mac", "9.0.0", url (macFileName (hubTitle)),
                                      length (macFileName (hubTitle)), "The VELM Quillon hub for macOS.",
                                      "VELM Quillon ハブ (macOS)。", pubDate });

            // Copying defaults over current also drops any earlier setter changes.
            defaults.feed = renderFeed (defaultItems);
            current = defaults;
        }

        // Registered outside the lock; each handler captures this, so this object must outlive the
        // server's use of the routes.
        target.route ("GET", feedPath, [this] (const Request& request) { return answerFeed (request); });
        target.routePrefix ("GET", downloadsPrefix, [this] (const Request& request) { return answerFile (request); });
        target.routePrefix ("GET", largePrefix, [this] (const Request& request) { return answerLargeFile (request); });
    }

    Response UpdateStandIn::answerFeed (const Request& request) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Checks run in order: a missing or different c parameter gives 400 even when a feed
        // status is set; then a status other than 200 gives its error text; only then does the
        // feed go out.
        auto response = request.parameter ("c") != "BX" ? Response::text (400, "Unknown catalogue.\n")
                        : current.feedStatus != 200
                            ? Response::text (current.feedStatus, errorBody (current.feedStatus))
                            : Response::text (200, current.feed, "application/rss+xml; charset=utf-8");

        response.delayMs = current.feedDelayMs;
        return response;
    }

    Response UpdateStandIn::answerFile (const Request& request) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The name after /downloads/ is %-decoded with '+' kept literal, so "My%20Plug.zip" finds
        // "My Plug.zip".
        const auto fileName = percentDecode (request.path.substr (std::string (downloadsPrefix).size()), false);
        const auto file = current.files.find (fileName);

        // An unknown name gives 404 before fileStatus is looked at, so a set status shows only for
        // names that exist.
        auto response = file == current.files.end() ? Response::text (404, "No such file.\n")
                        : current.fileStatus != 200
                            ? Response::text (current.fileStatus, errorBody (current.fileStatus))
                            : Response::text (200, file->second, fileContentType (fileName));

        response.delayMs = current.fileDelayMs;
        return response;
    }

    Response UpdateStandIn::answerLargeFile (const Request& request) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Here the status comes first and no name is looked up: any path under /downloads/large/
        // streams.
        if (current.fileStatus != 200)
        {
            auto failure = Response::text (current.fileStatus, errorBody (current.fileStatus));
            failure.delayMs = current.fileDelayMs;
            return failure;
        }

        // A missing or non-numeric bytes value reads as 0, giving an empty body announced as
        // length 0.
        const auto bytes = (std::uint64_t) std::strtoull (request.parameter ("bytes").c_str(), nullptr, 10);

        Response response;
        response.delayMs = current.fileDelayMs;
        response.headers.emplace_back ("Content-Type", "application/octet-stream");
        response.contentLength = bytes;
        // Captures only the count, so it runs after the lock is released without touching shared
        // state; a 150000-byte body goes out as 65536, 65536 and 18928 bytes of a repeating a-to-z
        // pattern.
        response.producer = [bytes] (const BodyWriter& write)
        {
            std::string chunk (64 * 1024, '\0');

            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = (char) ('a' + (i % 26));

            for (std::uint64_t sent = 0; sent < bytes;)
            {
                const auto size = (size_t) std::min<std::uint64_t> (chunk.size(), bytes - sent);

                // A false write means the client has gone or the server is stopping, so the rest
                // is not produced.
                if (! write (chunk.data(), size))
                    return;

                sent += size;
            }
        };

        return response;
    }

    std::vector<FeedItem> UpdateStandIn::getDefaultItems() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return defaultItems;
    }

    std::string UpdateStandIn::getDefaultFeed() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return defaults.feed;
    }

    std::string UpdateStandIn::getFeedUrl() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // feedPath's leading '/' is dropped because the root URL already ends in one.
        return rootUrl + std::string (feedPath).substr (1) + "?c=BX";
    }

    std::string UpdateStandIn::getLargeFileUrl (std::uint64_t bytes, const std::string& fileName) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The name only labels the URL, since answerLargeFile never reads it; the size travels as
        // the bytes parameter.
        return rootUrl + std::string (largePrefix).substr (1) + percentEncode (fileName)
               + "?bytes=" + std::to_string (bytes);
    }

    std::string UpdateStandIn::getFileUrl (const std::string& fileName) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return rootUrl + std::string (downloadsPrefix).substr (1) + percentEncode (fileName);
    }

    std::optional<std::string> UpdateStandIn::getFile (const std::string& fileName) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto file = current.files.find (fileName); file != current.files.end())
            return file->second;

        return std::nullopt;
    }

    void UpdateStandIn::setFeed (std::string body)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.feed = std::move (body);
    }

    void UpdateStandIn::setFeedItems (const std::vector<FeedItem>& items)
    {
        setFeed (renderFeed (items));
    }

    void UpdateStandIn::setFeedStatus (int status)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.feedStatus = status;
    }

    void UpdateStandIn::setFeedDelay (int milliseconds)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.feedDelayMs = milliseconds;
    }

    void UpdateStandIn::setFile (const std::string& fileName, std::string body)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Adds the name or replaces its bytes in current only; reset() drops the change.
        current.files[fileName] = std::move (body);
    }

    void UpdateStandIn::setFileStatus (int status)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.fileStatus = status;
    }

    void UpdateStandIn::setFileDelay (int milliseconds)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.fileDelayMs = milliseconds;
    }

    void UpdateStandIn::reset()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Every setter's change is undone, while rootUrl and defaultItems stay as install() left
        // them.
        current = defaults;
    }
}
