#pragma once

#include <optional>
#include <string>
#include <vector>

// A product the signed-in account owns.
struct OwnedProduct
{
    std::string productIdentifier;   // always a kProducts id
    std::string name;
    std::string id;   // unique within one list
};

namespace account
{
    // The products of an "api/me/products" answer, in the order given:
    // elements that are not objects or whose "product_identifier" the
    // catalogue does not know are dropped, and of several with the same "id"
    // the first is kept. Nothing when the text is not a JSON array.
    std::optional<std::vector<OwnedProduct>> parseOwnedProducts (const std::string& answer);
}
