#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace account
{
    // Cancels account requests from another thread. Copies share one state,
    // so the owner keeps one and hands copies to the requests it may cancel.
    // Defined here in full: the HTTP module loaded at the first request uses
    // it as well.
    class Cancellation
    {
    public:
        Cancellation() = default;

        // A cancellation that nobody cancels.
        static Cancellation none() { return {}; }

        void cancel() const
        {
            std::map<std::uint64_t, std::function<void()>> toCall;

            {
                const std::lock_guard<std::mutex> guard (state->lock);

                if (state->cancelled)
                    return;

                state->cancelled = true;
                toCall.swap (state->callbacks);
            }

            for (auto& entry : toCall)
                entry.second();
        }

        bool isCancelled() const
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            return state->cancelled;
        }

        // Calls callback once on cancelling, or here and now when already
        // cancelled; the id given back takes it off again. A callback may
        // still be running on the cancelling thread when removeCallback
        // returns, so it holds what it uses by value.
        std::uint64_t onCancel (std::function<void()> callback) const
        {
            {
                const std::lock_guard<std::mutex> guard (state->lock);

                if (! state->cancelled)
                {
                    const auto id = ++state->lastId;
                    state->callbacks.emplace (id, std::move (callback));
                    return id;
                }
            }

            callback();
            return 0;
        }

        void removeCallback (std::uint64_t id) const
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            state->callbacks.erase (id);
        }

    private:
        struct State
        {
            std::mutex lock;
            bool cancelled = false;
            std::uint64_t lastId = 0;
            std::map<std::uint64_t, std::function<void()>> callbacks;
        };

        std::shared_ptr<State> state = std::make_shared<State>();
    };
}
