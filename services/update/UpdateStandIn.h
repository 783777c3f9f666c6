#pragma once

#include "platform/ApplicationInfo.h"
#include "services/core/HttpServer.h"
#include "services/update/StandInFeed.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin
{
    // The local stand-in of the software-update service. install() serves on
    // a server:
    //   GET softwareupdate/api/v1_0_0_0/products/index.ashx?c=BX  the appcast
    //   GET downloads/<file>                                       the installers it names
    //   GET downloads/large/<name>?bytes=N                         N bytes, streamed
    // The default appcast has one "Windows" item per plug-in title and one for
    // the hub, plus "Mac" items; its addresses point back at the server.
    // Tests change the answer with the setters and put it back with reset().
    // Safe to use from any thread while the server runs.
    class UpdateStandIn final
    {
    public:
        static constexpr const char* feedPath = "/softwareupdate/api/v1_0_0_0/products/index.ashx";
        static constexpr const char* hubTitle = platform::applicationName;
        static constexpr const char* hubVersion = platform::applicationVersion;

        UpdateStandIn();
        ~UpdateStandIn();

        UpdateStandIn (const UpdateStandIn&) = delete;
        UpdateStandIn& operator= (const UpdateStandIn&) = delete;

        // Adds the routes and builds the default feed from the server's root
        // address; call after the server has started.
        void install (HttpServer& server);

        // Items of the default feed (empty before install()).
        std::vector<FeedItem> getDefaultItems() const;
        std::string getDefaultFeed() const;

        // root + "softwareupdate/api/v1_0_0_0/products/index.ashx?c=BX"
        std::string getFeedUrl() const;
        // An address answering `bytes` bytes of a fixed pattern, whose last
        // path segment is fileName.
        std::string getLargeFileUrl (std::uint64_t bytes, const std::string& fileName = "large.bin") const;
        // root + "downloads/" + fileName
        std::string getFileUrl (const std::string& fileName) const;

        // The body served for downloads/<fileName>; nothing when there is none.
        std::optional<std::string> getFile (const std::string& fileName) const;

        // Per-test changes.
        void setFeed (std::string body);   // the appcast's text, served as it is
        void setFeedItems (const std::vector<FeedItem>& items);
        void setFeedStatus (int status);   // any other than 200 answers a short error text
        void setFeedDelay (int milliseconds);
        void setFile (const std::string& fileName, std::string body);   // adds or replaces a download
        void setFileStatus (int status);                                // for every download
        void setFileDelay (int milliseconds);
        void reset();   // back to the defaults

    private:
        Response answerFeed (const Request& request) const;
        Response answerFile (const Request& request) const;
        Response answerLargeFile (const Request& request) const;

        struct Behaviour
        {
            std::string feed;
            int feedStatus = 200;
            int feedDelayMs = 0;
            std::map<std::string, std::string> files;
            int fileStatus = 200;
            int fileDelayMs = 0;
        };

        mutable std::mutex lock;
        std::string rootUrl;
        std::vector<FeedItem> defaultItems;
        Behaviour defaults;
        Behaviour current;
    };
}
