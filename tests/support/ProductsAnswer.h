#pragma once

#include <string>
#include <vector>

namespace testing_support
{
    // An "api/me/products" answer listing the catalogue's products with these
    // numbers, in order, each with an id of its own.
    std::string productsAnswer (const std::vector<int>& productNumbers);
}
