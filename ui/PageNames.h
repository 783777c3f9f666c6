#pragma once

// The pages' names, which are also their component names. Compared exactly.
namespace ui::pageNames
{
    inline constexpr const char* start = "VYXHubPageNameStart";
    inline constexpr const char* productList = "VYXHubPageNameProductList";
    inline constexpr const char* appNewVersion = "VYXHubPageNameAppNewVersion";
    inline constexpr const char* noInternetConnection = "VYXHubPageNameNoInternetConnection";
}
