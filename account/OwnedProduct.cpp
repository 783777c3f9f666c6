/*
 * Turns a products answer into the owned products the catalogue knows, keeping the service's order
 * and the first element of each id.
 */
#include "account/OwnedProduct.h"

#include "account/ServiceJson.h"
#include "catalogue/ProductInfo.h"

#include <juce_core/juce_core.h>

#include <algorithm>

std::optional<std::vector<OwnedProduct>> account::parseOwnedProducts (const std::string& answer)
{
    const auto parsed = parseServiceJson (answer);

    if (! parsed.has_value())
        return std::nullopt;

    const auto* elements = parsed->getArray();

    if (elements == nullptr)
        return std::nullopt;

    std::vector<OwnedProduct> products;

    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr)
            continue;

        // Missing fields become empty text, so two elements without an "id" both have the id ""
        // and only the first of them is kept.
        OwnedProduct product { element["product_identifier"].toString().toStdString(),
                               element["name"].toString().toStdString(), element["id"].toString().toStdString() };

        if (! isKnownProductId (product.productIdentifier))
            continue;

        const auto sameId = [&product] (const OwnedProduct& p)
        {
            return p.id == product.id;
        };

        // A linear search per element, so the work grows with the square of the list's length.
        if (std::none_of (products.begin(), products.end(), sameId))
            products.push_back (std::move (product));
    }

    return products;
}
