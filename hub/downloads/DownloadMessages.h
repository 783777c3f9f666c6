#pragma once

// The words the download manager sends on its broadcaster, alone.
namespace hub::downloadMessages
{
    inline constexpr const char* progress = "download_progress";
    inline constexpr const char* completed = "download_completed";
}
