#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The one way the hub fetches a file over HTTP(S): installers, the hub's own
// installer and the avatar picture. It differs from the toolkit's
// URL::downloadToFile where that one is unsafe or slow:
// - the address goes out as given (the toolkit rewrites a query, which
//   breaks signed addresses);
// - redirects are followed here, one at a time, and every address (the
//   first and each redirect's) passes the address rule before a request
//   goes to it;
// - an answer with a status of 400 or more is a failure, not a saved page;
// - a body stops as soon as it passes its announced length or a ceiling,
//   and a transfer that stalls or stays too slow for too long fails;
// - the body goes to a new hidden file beside the target, which gets the
//   target's name only when the whole body arrived and the caller's check
//   accepted it, so a failed download never leaves a half file under that
//   name;
// - libcurl is driven directly, at the speed of the curl program.
namespace platform
{
    // The rule every address of a download passes, the first and each
    // redirect's, before a request goes to it: https, or plain http only
    // while every address of the chain is on this machine (localhost,
    // 127.0.0.0/8, [::1]) and plain http from this machine is trusted at all.
    // Scheme and host are read as libcurl reads them; anything unreadable
    // is refused.
    class AddressChain final
    {
    public:
        explicit AddressChain (bool plainLoopbackTrusted) noexcept
            : trustsPlainLoopback (plainLoopbackTrusted)
        {
        }

        // Adds the next address; false when it, or the chain with it, breaks
        // the rule. Once broken, the chain admits nothing more.
        bool admit (const juce::String& address);

        // Whether the address's host is this machine.
        static bool isOnLoopback (const juce::String& address);

    private:
        bool trustsPlainLoopback;
        bool plainSeen = false, leftLoopback = false, broken = false;
    };

    // How a FileDownload behaves (FileDownload::Options).
    struct FileDownloadOptions
    {
        int connectTimeoutMs = 30000;

        // No byte (of the answer's head or body) for this long: failure.
        // Also the longest wait for an answer.
        int stallTimeoutMs = 30000;

        // Fewer than minimumBytesPerSecond on average over a window of
        // minimumRateWindowMs (heads and bodies, counted from the first
        // request): failure, so that a trickle cannot hold a download open.
        int minimumBytesPerSecond = 1024;
        int minimumRateWindowMs = 60000;

        int maxRedirects = 5;

        // See AddressChain.
        bool plainLoopbackTrusted = false;

        // A body longer than sizeLimit, or than its announced length
        // (Content-Length) when that is shorter, fails as soon as it passes
        // it; no more than that is written. An announced length over
        // sizeLimit fails at the head, before anything is written.
        juce::int64 sizeLimit = 4'200'000'000;

        // Called on the download's thread after a whole body arrived with
        // a success status, before the file gets the target's name: the
        // address the body finally came from (after redirects) and the
        // file that holds it. false makes the download a failure and
        // nothing is kept. Empty: everything is accepted.
        std::function<bool (const juce::String& finalAddress, const juce::File& written)> accept;
    };

    class FileDownload final
    {
    public:
        // Called on the download's own thread.
        class Listener
        {
        public:
            virtual ~Listener() = default;

            // Bytes written so far and the announced length (-1 when the
            // server announced none). Reported at most every 50 ms, and once
            // with the final count before finished.
            virtual void progress (FileDownload* download, juce::int64 bytesDownloaded, juce::int64 totalLength);

            // Once, last. success: the target holds the whole body. Otherwise
            // nothing was kept (an earlier file under the target's name is
            // left as it was). Not called for a download that is deleted
            // before it ends.
            virtual void finished (FileDownload* download, bool success) = 0;
        };

        using Options = FileDownloadOptions;

        // Prepares a download of address (http or https, sent exactly as
        // given) into target; start sends the request. The listener is not
        // owned and must outlive this object; it may be null.
        FileDownload (juce::String address, const juce::File& target, Listener* listener, Options options = {});

        // Cancels a running download and waits for its thread. A download
        // cancelled before its end keeps nothing and reports nothing more; one
        // whose finished callback runs already is waited for. Must not be
        // called from this download's own callbacks, nor while holding a lock
        // they take.
        ~FileDownload();

        // Creates the file beside the target and starts the transfer on a
        // thread of its own. False when it cannot start: an address the
        // address rule refuses (nothing is sent), no file can be created
        // beside the target, or started before. After false no callback
        // comes. Callbacks may arrive before this returns.
        bool start();

        const juce::File& getTargetLocation() const noexcept { return target; }

        // The address as given.
        const juce::String& getAddress() const noexcept { return address; }

        bool isFinished() const noexcept { return done; }
        bool hadError() const noexcept { return error; }

        // The status of the last answer; 0 before one came.
        int statusCode() const noexcept { return status; }

        juce::int64 getTotalLength() const noexcept { return totalLength; }
        juce::int64 getLengthDownloaded() const noexcept { return downloaded; }

        // True once the owner has begun deleting it: long work done in
        // finished can stop early.
        bool isCancelling() const noexcept { return cancelling; }

        // Whether a text is an address this class downloads from (http or
        // https, as libcurl reads it).
        static bool isWebAddress (const juce::String& address);

        // A decimal count of bytes, blanks around it allowed (a Content-Length
        // or a feed's length); -1 when the text is none.
        static juce::int64 parseLength (const juce::String& text);

        // Removes from folder the hidden files that downloads write before
        // they keep one, when they were left by an earlier run of the program
        // (last written before this process started): a hub killed during a
        // download leaves its file behind. Other files are never touched.
        static void removeLeftoverPartFiles (const juce::File& folder);

    private:
        struct Transfer;

        void run();
        void finish (bool success);

        const juce::String address;
        const juce::File target;
        Listener* const listener;
        const Options options;
        AddressChain chain;

        juce::File partFile;
        int partDescriptor = -1;

        std::atomic<bool> done { false }, error { false }, cancelling { false }, started { false };
        std::atomic<int> status { 0 };
        std::atomic<juce::int64> totalLength { -1 }, downloaded { 0 };

        // The running transfer's handle, for a cancel to wake it.
        std::mutex wakeLock;
        void* multiHandle = nullptr;

        std::thread worker;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDownload)
    };
}
