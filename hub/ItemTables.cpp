/*
 * Tables of which plug-in item ids each product number brings and which items are offered as
 * demos. A row's order is the order the database pass adds the items in. Items repeated across
 * rows or across the two tables are harmless, because adding skips an item id already present and
 * owned items are added before demos. getItemsForProduct is the range-checked way to read a row.
 */
#include "hub/ItemTables.h"

#include <cstddef>

namespace
{
    // Rows shared by several products.
    const std::vector<int> tessaline1 { 27, 23, 24, 25, 26, 21, 20, 22 };
    // Each of these lists is the previous one plus further items: this one adds 19 and 18, the
    // next 17 and 16, then 10, 11, 12, then 4, 5, 6, and last 1, 2, 0.
    const std::vector<int> tessaline2 { 27, 23, 24, 25, 26, 21, 20, 22, 19, 18 };
    const std::vector<int> tessaline3 { 27, 23, 24, 25, 26, 21, 20, 22, 19, 18, 17, 16 };
    const std::vector<int> tessaline4 { 27, 23, 24, 25, 26, 21, 20, 22, 19, 18, 17, 16, 10, 11, 12 };
    const std::vector<int> tessaline5 { 27, 23, 24, 25, 26, 21, 20, 22, 19, 18, 17, 16, 10, 11, 12, 4, 5, 6 };
    const std::vector<int> tessaline6 { 27, 23, 24, 25, 26, 21, 20, 22, 19, 18, 17, 16, 10, 11, 12, 4, 5, 6, 1, 2, 0 };
}

// Indexed by product number. Several products share a list, and product 9 has the first seven
// items of tessaline1 without 22.
const std::array<std::vector<int>, 51> kItemsForProduct { {
    { 25 },                           // 0
    { 23 },                           // 1
    { 24 },                           // 2
    { 22 },                           // 3
    { 20 },                           // 4
    { 21 },                           // 5
    { 26 },                           // 6
    tessaline1,                       // 7
    tessaline1,                       // 8
    { 27, 23, 24, 25, 26, 21, 20 },   // 9
    tessaline1,                       // 10
    tessaline2,                       // 11
    tessaline2,                       // 12
    tessaline2,                       // 13
    { 19, 18 },                       // 14
    { 19, 18 },                       // 15
    { 28 },                           // 16
    { 17 },                           // 17
    { 16 },                           // 18
    { 10 },                           // 19
    { 12 },                           // 20
    { 11 },                           // 21
    { 5 },                            // 22
    { 6 },                            // 23
    { 4 },                            // 24
    { 2 },                            // 25
    { 1 },                            // 26
    { 0 },                            // 27
    tessaline3,                       // 28
    tessaline3,                       // 29
    { 19, 18, 17, 16 },               // 30
    { 17, 16 },                       // 31
    tessaline3,                       // 32
    tessaline4,                       // 33
    tessaline4,                       // 34
    { 19, 18, 17, 16, 10, 11, 12 },   // 35
    { 17, 16, 10, 11, 12 },           // 36
    { 10, 11, 12 },                   // 37
    tessaline4,                       // 38
    tessaline5,                       // 39
    tessaline5,                       // 40
    tessaline6,                       // 41
    tessaline6,                       // 42
    { 13 },                           // 43
    { 15 },                           // 44
    { 9 },                            // 45
    { 3 },                            // 46
    { 9, 13, 15, 3 },                 // 47
    { 14 },                           // 48
    { 7 },                            // 49
    { 8 },                            // 50
} };

// Read after all owned items, so an item the account owns stays Owned and is not added again as a
// demo.
const std::array<int, 21> kDemoItems { 19, 20, 21, 23, 24, 25, 26, 22, 18, 17, 16, 15, 13, 10, 11, 12, 9, 5, 6, 4, 3 };

const std::vector<int>& hub::getItemsForProduct (int productNumber)
{
    // Static so the returned reference stays valid after the call.
    static const std::vector<int> none;

    // For example, -1 and 51 both give the empty list, since the table holds product numbers 0 to
    // 50.
    if (productNumber < 0 || productNumber >= (int) kItemsForProduct.size())
        return none;

    return kItemsForProduct[(std::size_t) productNumber];
}
