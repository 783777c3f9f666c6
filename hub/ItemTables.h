#pragma once

#include <array>
#include <vector>

// Which plug-in items (kPlugins item ids) each product number brings, in the
// order the items are added; one row per product number from 0 to 50.
extern const std::array<std::vector<int>, 51> kItemsForProduct;

// The items offered as demos when the account does not own them, in the
// order they are added. Items 0, 1, 2, 7, 8, 14, 27 and 28 are never demos.
extern const std::array<int, 21> kDemoItems;

namespace hub
{
    // The items of a product number; none for a number outside 0 to 50 (such
    // as the -1 of an identifier the catalogue does not know).
    const std::vector<int>& getItemsForProduct (int productNumber);

    // An account that owns items 26, 23 and 24 but not item 27 also gets 27.
    constexpr int companionItem = 27;
    constexpr std::array<int, 3> companionTriggers { 26, 23, 24 };
}
