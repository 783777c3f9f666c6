#include "platform/FileDownload.h"

#include "platform/ApplicationInfo.h"
#include "platform/PosixFiles.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        constexpr auto progressInterval = std::chrono::milliseconds (50);

        // Bigger reads than libcurl's 16 KB default: fewer calls and writes
        // per megabyte, which is what it takes to keep up with loopback.
        constexpr long receiveBufferSize = 512 * 1024;

        // How long a wait for the network may last before the stall time-out
        // and a cancel are looked at again; a cancel also wakes it at once.
        constexpr int pollIntervalMs = 200;

        void initialiseLibcurl()
        {
            static std::once_flag once;
            std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
        }

        juce::String getScheme (const juce::String& address)
        {
            juce::String scheme;

            if (auto* url = curl_url())
            {
                char* part = nullptr;

                if (curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK
                    && curl_url_get (url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK)
                {
                    scheme = juce::String::fromUTF8 (part);
                    curl_free (part);
                }

                curl_url_cleanup (url);
            }

            return scheme;
        }

    }

    void FileDownload::Listener::progress (FileDownload*, juce::int64, juce::int64)
    {
    }

    // What libcurl's callbacks need, on the download's thread only.
    struct FileDownload::Transfer
    {
        FileDownload& owner;
        CURL* easy = nullptr;
        Clock::time_point lastActivity = Clock::now();
        Clock::time_point lastReport {};
        juce::int64 reported = -1;
        bool writeFailed = false;

        void report (bool force)
        {
            const auto now = Clock::now();
            const auto count = owner.downloaded.load();

            if (owner.listener == nullptr || count == reported || (! force && now - lastReport < progressInterval))
                return;

            lastReport = now;
            reported = count;
            owner.listener->progress (&owner, count, owner.totalLength.load());
        }

        static size_t onHeader (char* data, size_t size, size_t count, void* user)
        {
            auto& transfer = *static_cast<Transfer*> (user);
            const auto bytes = size * count;
            transfer.lastActivity = Clock::now();

            // The blank line that ends an answer's head: its status and
            // length are known now (each redirect has a head of its own).
            if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n'))
            {
                long code = 0;
                curl_off_t length = -1;
                curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &code);
                curl_easy_getinfo (transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                transfer.owner.status = (int) code;
                transfer.owner.totalLength = length >= 0 ? (juce::int64) length : -1;
            }

            return bytes;
        }

        static size_t onBody (char* data, size_t size, size_t count, void* user)
        {
            auto& transfer = *static_cast<Transfer*> (user);
            const auto bytes = size * count;
            transfer.lastActivity = Clock::now();

            if (! platform::writeAll (transfer.owner.partDescriptor, data, bytes))
            {
                transfer.writeFailed = true;
                return 0;   // libcurl ends the transfer with a write error
            }

            transfer.owner.downloaded += (juce::int64) bytes;
            transfer.report (false);
            return bytes;
        }
    };

    FileDownload::FileDownload (const juce::URL& addressToUse, const juce::File& targetToUse, Listener* listenerToUse,
                                Options optionsToUse)
        : address (addressToUse.toString (true)),
          target (targetToUse),
          listener (listenerToUse),
          options (std::move (optionsToUse))
    {
    }

    FileDownload::~FileDownload()
    {
        jassert (! worker.joinable() || worker.get_id() != std::this_thread::get_id());

        cancelling = true;

        {
            const std::lock_guard<std::mutex> guard (wakeLock);

            if (multiHandle != nullptr)
                curl_multi_wakeup (static_cast<CURLM*> (multiHandle));
        }

        if (worker.joinable())
            worker.join();
        else if (partDescriptor >= 0)
            ::close (partDescriptor);
    }

    bool FileDownload::isWebAddress (const juce::String& text)
    {
        const auto scheme = getScheme (text);
        return scheme == "http" || scheme == "https";
    }

    bool FileDownload::start()
    {
        if (started.exchange (true) || ! isWebAddress (address) || target == juce::File())
            return false;

        initialiseLibcurl();

        // A name of its own beside the target, so that two downloads of the
        // same file never share one and the final rename stays on one file
        // system. Hidden, and long names cut, to stay within NAME_MAX.
        const auto folder = target.getParentDirectory();
        auto pattern = folder.getChildFile ("." + target.getFileName().substring (0, 64) + ".XXXXXX.part")
                           .getFullPathName()
                           .toStdString();

        const auto descriptor = ::mkostemps (pattern.data(), 5, O_CLOEXEC);

        if (descriptor < 0)
            return false;

        partDescriptor = descriptor;
        partFile = juce::File (juce::String::fromUTF8 (pattern.c_str()));

        try
        {
            worker = std::thread ([this] { run(); });
        }
        catch (const std::system_error&)
        {
            ::close (partDescriptor);
            partDescriptor = -1;
            partFile.deleteFile();
            return false;
        }

        return true;
    }

    void FileDownload::run()
    {
        Transfer transfer { *this };
        auto* easy = curl_easy_init();
        auto* multi = curl_multi_init();
        auto result = CURLE_FAILED_INIT;
        juce::String finalAddress;

        if (easy != nullptr && multi != nullptr)
        {
            transfer.easy = easy;
            const auto userAgent = juce::String (applicationName) + "/" + applicationVersion;

            curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects);

            curl_easy_setopt (easy, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs);
            curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
            curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
            curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer);
            curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
            curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);

            curl_multi_add_handle (multi, easy);

            {
                const std::lock_guard<std::mutex> guard (wakeLock);
                multiHandle = multi;
            }

            const auto stallTimeout = std::chrono::milliseconds (options.stallTimeoutMs);

            for (;;)
            {
                int running = 0;

                if (curl_multi_perform (multi, &running) != CURLM_OK)
                    break;

                if (running == 0)
                {
                    int queued = 0;

                    while (auto* message = curl_multi_info_read (multi, &queued))
                        if (message->msg == CURLMSG_DONE)
                            result = message->data.result;

                    break;
                }

                if (cancelling || Clock::now() - transfer.lastActivity > stallTimeout)
                {
                    result = CURLE_OPERATION_TIMEDOUT;
                    break;
                }

                if (curl_multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
                    break;
            }

            long code = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
            status = (int) code;

            char* effective = nullptr;

            if (curl_easy_getinfo (easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
                finalAddress = juce::String::fromUTF8 (effective);

            {
                const std::lock_guard<std::mutex> guard (wakeLock);
                multiHandle = nullptr;
            }

            curl_multi_remove_handle (multi, easy);
        }

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);

        const auto closed = ::close (partDescriptor) == 0;
        partDescriptor = -1;

        if (cancelling)
        {
            partFile.deleteFile();
            return;
        }

        // libcurl fails error statuses itself; anything else but a success
        // (a redirect that led nowhere, say) is no file either.
        auto success = result == CURLE_OK && closed && ! transfer.writeFailed && status >= 200 && status < 300;

        if (success)
        {
            transfer.report (true);
            success = ! options.accept || options.accept (finalAddress, partFile);
        }

        if (cancelling)
        {
            partFile.deleteFile();
            return;
        }

        if (success)
            success = ::rename (partFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        if (! success)
            partFile.deleteFile();

        finish (success);
    }

    void FileDownload::finish (bool success)
    {
        error = ! success;
        done = true;

        // Last: the owner may delete this object as soon as it has been told.
        if (listener != nullptr)
            listener->finished (this, success);
    }
}
