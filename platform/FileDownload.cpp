#include "platform/FileDownload.h"

#include "platform/ApplicationInfo.h"
#include "platform/PosixFiles.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>

#include <strings.h>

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

        // How long a wait for the network may last before the time-outs and a
        // cancel are looked at again; a cancel also wakes it at once.
        constexpr int pollIntervalMs = 200;

        // An answer's head longer than this is no answer worth waiting for.
        constexpr size_t maxHeadBytes = 256 * 1024;

        // A redirect's body (a short page, at most) is read and dropped: a
        // transfer cut short leaves libcurl without the redirect's address.
        constexpr juce::int64 maxRedirectBodyBytes = 64 * 1024;

        // The hidden file a download writes first: "." + the target's name,
        // cut to this many bytes, + ".XXXXXX.part" (mkostemps). Well within
        // NAME_MAX (255 bytes) however the name is made.
        constexpr size_t partNameBytes = 128;
        const std::string partSuffix = ".part";
        constexpr size_t partRandomLength = 6;

        // Part files last written before this are left by an earlier run.
        const auto processStart = std::filesystem::file_time_type::clock::now();

        void initialiseLibcurl()
        {
            static std::once_flag once;
            std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
        }

        struct SchemeAndHost
        {
            juce::String scheme, host;
        };

        SchemeAndHost readSchemeAndHost (const juce::String& address)
        {
            SchemeAndHost parts;

            if (auto* url = curl_url())
            {
                const auto get = [url] (CURLUPart which)
                {
                    char* part = nullptr;

                    if (curl_url_get (url, which, &part, 0) != CURLUE_OK || part == nullptr)
                        return juce::String();

                    const auto text = juce::String::fromUTF8 (part);
                    curl_free (part);
                    return text;
                };

                if (curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
                {
                    parts.scheme = get (CURLUPART_SCHEME);
                    parts.host = get (CURLUPART_HOST);
                }

                curl_url_cleanup (url);
            }

            return parts;
        }

        bool isLoopbackIPv4 (const juce::String& host)
        {
            const auto parts = juce::StringArray::fromTokens (host, ".", {});

            if (parts.size() != 4 || parts[0] != "127")
                return false;

            for (const auto& part : parts)
                if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789")
                    || part.getIntValue() > 255)
                    return false;

            return true;
        }

        bool isLoopbackHost (const juce::String& host)
        {
            return host.equalsIgnoreCase ("localhost") || host == "[::1]" || isLoopbackIPv4 (host);
        }

        // The longest start of text within maxBytes that ends at a character
        // boundary.
        std::string cutToBytes (const std::string& text, size_t maxBytes)
        {
            if (text.size() <= maxBytes)
                return text;

            auto end = maxBytes;

            while (end > 0 && ((unsigned char) text[end] & 0xc0) == 0x80)
                --end;

            return text.substr (0, end);
        }

        bool isPartFileName (const std::string& name)
        {
            const auto minimum = 1 + 1 + 1 + partRandomLength + partSuffix.size();

            if (name.size() < minimum || name[0] != '.'
                || name.compare (name.size() - partSuffix.size(), partSuffix.size(), partSuffix) != 0)
                return false;

            const auto random = name.size() - partSuffix.size() - partRandomLength;

            if (name[random - 1] != '.')
                return false;

            for (auto i = random; i < random + partRandomLength; ++i)
                if (! std::isalnum ((unsigned char) name[i]))
                    return false;

            return true;
        }
    }

    bool AddressChain::admit (const juce::String& address)
    {
        const auto parts = readSchemeAndHost (address);
        const auto secure = parts.scheme == "https";
        const auto plain = parts.scheme == "http";

        if (broken || parts.host.isEmpty() || ! (secure || plain))
            return ! (broken = true);

        plainSeen = plainSeen || plain;
        leftLoopback = leftLoopback || ! isLoopbackHost (parts.host);

        if (plainSeen && (leftLoopback || ! trustsPlainLoopback))
            broken = true;

        return ! broken;
    }

    bool AddressChain::isOnLoopback (const juce::String& address)
    {
        return isLoopbackHost (readSchemeAndHost (address).host);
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

        // Every byte received, heads included, for the rate rule.
        juce::int64 received = 0;
        Clock::time_point windowStart = Clock::now();
        juce::int64 receivedAtWindowStart = 0;

        // The current request's answer.
        size_t headBytes = 0;
        juce::int64 announced = -1, bodyBytes = 0;
        bool redirect = false;

        bool writeFailed = false, tooLong = false;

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

        void beginRequest()
        {
            headBytes = 0;
            announced = -1;
            bodyBytes = 0;
            redirect = false;
            lastActivity = Clock::now();
        }

        bool isStalled (Clock::time_point now) const
        {
            return now - lastActivity > std::chrono::milliseconds (owner.options.stallTimeoutMs);
        }

        // Checked once per window, which then starts again.
        bool isTooSlow (Clock::time_point now)
        {
            const auto window = std::chrono::milliseconds (owner.options.minimumRateWindowMs);

            if (now - windowStart < window)
                return false;

            const auto expected =
                (juce::int64) owner.options.minimumBytesPerSecond * owner.options.minimumRateWindowMs / 1000;

            if (received - receivedAtWindowStart < expected)
                return true;

            windowStart = now;
            receivedAtWindowStart = received;
            return false;
        }

        // The ceiling holds whatever the server announces.
        juce::int64 bodyLimit() const
        {
            const auto ceiling = redirect ? maxRedirectBodyBytes : owner.options.sizeLimit;
            return announced >= 0 ? std::min (announced, ceiling) : ceiling;
        }

        // Every head of one request counts towards maxHeadBytes, interim
        // ones (1xx) included.
        static size_t onHeader (char* data, size_t size, size_t count, void* user)
        {
            auto& transfer = *static_cast<Transfer*> (user);
            const auto bytes = size * count;
            transfer.lastActivity = Clock::now();
            transfer.received += (juce::int64) bytes;

            if ((transfer.headBytes += bytes) > maxHeadBytes)
                return 0;

            constexpr const char name[] = "content-length:";
            constexpr auto nameLength = sizeof (name) - 1;

            if (bytes > nameLength && strncasecmp (data, name, nameLength) == 0)
            {
                // Only digits and blanks become text: the bytes come from outside.
                const std::string value (data + nameLength, bytes - nameLength);
                const auto length = value.find_first_not_of ("0123456789 \t\r\n") == std::string::npos
                                        ? parseLength (juce::String (value))
                                        : (juce::int64) -1;

                // Of two lengths, the shorter bounds the body.
                if (length >= 0 && (transfer.announced < 0 || length < transfer.announced))
                    transfer.announced = length;
            }

            // The blank line that ends the head: its status and length are
            // known now.
            if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n'))
            {
                long code = 0;
                curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &code);
                transfer.owner.status = (int) code;
                transfer.redirect = code >= 300 && code < 400;

                // An interim answer: the real head follows.
                if (code < 200)
                    transfer.announced = -1;

                if (code >= 200 && code < 300)
                    transfer.owner.totalLength = transfer.announced;

                // More than may arrive: nothing of it is written.
                if (code >= 200 && transfer.announced > transfer.bodyLimit())
                {
                    transfer.tooLong = true;
                    return 0;
                }
            }

            return bytes;
        }

        static size_t onBody (char* data, size_t size, size_t count, void* user)
        {
            auto& transfer = *static_cast<Transfer*> (user);
            const auto bytes = size * count;
            transfer.lastActivity = Clock::now();
            transfer.received += (juce::int64) bytes;

            if (transfer.bodyBytes + (juce::int64) bytes > transfer.bodyLimit())
            {
                transfer.tooLong = true;
                return 0;   // libcurl ends the transfer with a write error
            }

            transfer.bodyBytes += (juce::int64) bytes;

            if (transfer.redirect)
                return bytes;

            if (! platform::writeAll (transfer.owner.partDescriptor, data, bytes))
            {
                transfer.writeFailed = true;
                return 0;
            }

            transfer.owner.downloaded += (juce::int64) bytes;
            transfer.report (false);
            return bytes;
        }

        // One request to url, to its end or a failure.
        CURLcode perform (CURLM* multi, const juce::String& url)
        {
            beginRequest();
            curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
            curl_multi_add_handle (multi, easy);

            auto result = CURLE_FAILED_INIT;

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

                const auto now = Clock::now();

                if (owner.cancelling || isStalled (now) || isTooSlow (now))
                {
                    result = CURLE_OPERATION_TIMEDOUT;
                    break;
                }

                if (curl_multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
                    break;
            }

            long code = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
            owner.status = (int) code;

            curl_multi_remove_handle (multi, easy);
            return result;
        }
    };

    FileDownload::FileDownload (juce::String addressToUse, const juce::File& targetToUse, Listener* listenerToUse,
                                Options optionsToUse)
        : address (std::move (addressToUse)),
          target (targetToUse),
          listener (listenerToUse),
          options (std::move (optionsToUse)),
          chain (options.plainLoopbackTrusted)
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

    juce::int64 FileDownload::parseLength (const juce::String& text)
    {
        const auto count = text.trim();

        // 18 digits always fit in 64 bits.
        if (count.isEmpty() || count.length() > 18 || ! count.containsOnly ("0123456789"))
            return -1;

        return count.getLargeIntValue();
    }

    bool FileDownload::isWebAddress (const juce::String& text)
    {
        const auto scheme = readSchemeAndHost (text).scheme;
        return scheme == "http" || scheme == "https";
    }

    void FileDownload::removeLeftoverPartFiles (const juce::File& folder)
    {
        namespace fs = std::filesystem;
        std::error_code error;

        for (fs::directory_iterator entry (folder.getFullPathName().toStdString(), error), end; ! error && entry != end;
             entry.increment (error))
        {
            const auto& path = entry->path();
            std::error_code ignored;

            if (isPartFileName (path.filename().string()) && fs::is_regular_file (fs::symlink_status (path, ignored))
                && fs::last_write_time (path, ignored) < processStart && ! ignored)
                fs::remove (path, ignored);
        }
    }

    bool FileDownload::start()
    {
        if (started.exchange (true) || ! chain.admit (address) || target == juce::File())
            return false;

        initialiseLibcurl();

        // A name of its own beside the target, so that two downloads of the
        // same file never share one and the final rename stays on one file
        // system. Hidden, and long names cut, to stay within NAME_MAX.
        const auto folder = target.getParentDirectory().getFullPathName().toStdString();
        const auto name = cutToBytes (target.getFileName().toStdString(), partNameBytes);
        auto pattern = folder + "/." + name + "." + std::string (partRandomLength, 'X') + partSuffix;

        const auto descriptor = ::mkostemps (pattern.data(), (int) partSuffix.size(), O_CLOEXEC);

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
        auto received = false;
        auto current = address;

        if (easy != nullptr && multi != nullptr)
        {
            transfer.easy = easy;
            const auto userAgent = juce::String (applicationName) + "/" + applicationVersion;

            curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
            // Followed here, so that every address is checked before it is asked.
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
            // The path goes out as given, like the rest of the address.
            curl_easy_setopt (easy, CURLOPT_PATH_AS_IS, 1L);

            curl_easy_setopt (easy, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs);
            curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
            curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
            curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer);
            curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
            curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);

            {
                const std::lock_guard<std::mutex> guard (wakeLock);
                multiHandle = multi;
            }

            for (int redirects = 0;; ++redirects)
            {
                const auto result = transfer.perform (multi, current);

                if (transfer.redirect && result == CURLE_OK && ! cancelling)
                {
                    char* next = nullptr;

                    if (redirects >= options.maxRedirects
                        || curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr)
                        break;

                    current = juce::String::fromUTF8 (next);

                    if (! chain.admit (current))
                        break;

                    continue;
                }

                // libcurl fails error statuses itself; anything else but a
                // success (a redirect that led nowhere, say) is no file either.
                received =
                    result == CURLE_OK && ! transfer.writeFailed && ! transfer.tooLong && status >= 200 && status < 300;
                break;
            }

            const std::lock_guard<std::mutex> guard (wakeLock);
            multiHandle = nullptr;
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

        transfer.report (true);
        auto success = received && closed && (! options.accept || options.accept (current, partFile));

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
