#pragma once

#include <array>
#include <string>

// A product the account service can report as owned.
struct ProductInfo
{
    std::string id;    // the service's product identifier
    int number = -1;   // 0 to 50, unique
};

extern const std::array<ProductInfo, 51> kProducts;

// Exact, byte-for-byte comparison: no case folding or trimming.
bool isKnownProductId (const std::string& id);

// The number of the product with this id, or -1 for an id in no row.
int getProductNumber (const std::string& id);
