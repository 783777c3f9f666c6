#pragma once

// The words a product row sends on the product list's broadcaster, each
// followed by a blank and the row's title. Compared exactly.
namespace ui::productRowMessages
{
    inline constexpr const char* download = "download";

    inline constexpr const char* menu = "humberger";   // the spelling, kept on purpose
}
