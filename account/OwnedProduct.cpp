#include "account/OwnedProduct.h"

#include "catalogue/ProductInfo.h"

#include <juce_core/juce_core.h>

#include <algorithm>

std::optional<std::vector<OwnedProduct>> parseOwnedProducts (const std::string& answer)
{
    juce::var parsed;

    if (juce::JSON::parse (juce::String::fromUTF8 (answer.data(), (int) answer.size()), parsed).failed())
        return std::nullopt;

    const auto* elements = parsed.getArray();

    if (elements == nullptr)
        return std::nullopt;

    std::vector<OwnedProduct> products;

    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr)
            continue;

        OwnedProduct product { element["product_identifier"].toString().toStdString(),
                               element["name"].toString().toStdString(), element["id"].toString().toStdString() };

        if (! isKnownProductId (product.productIdentifier))
            continue;

        const auto sameId = [&product] (const OwnedProduct& p)
        {
            return p.id == product.id;
        };

        if (std::none_of (products.begin(), products.end(), sameId))
            products.push_back (std::move (product));
    }

    return products;
}
