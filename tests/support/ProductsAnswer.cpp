/*
 * Builds a JSON array by hand, with one object per requested number, taking each product
 * identifier from the catalogue entry whose number matches.
 */
#include "tests/support/ProductsAnswer.h"

#include "catalogue/ProductInfo.h"

#include <algorithm>

namespace testing_support
{
    std::string productsAnswer (const std::vector<int>& productNumbers)
    {
        std::string json = "[";

        for (size_t i = 0; i < productNumbers.size(); ++i)
        {
            const auto& product = *std::find_if (kProducts.begin(), kProducts.end(),
                                                 [&] (const ProductInfo& p) { return p.number == productNumbers[i]; });
            // ids count up from 1000 by position, so the numbers {5, 2} give ids 1000 and 1001
            // whatever the product numbers are.
            json += (i > 0 ? "," : "") + std::string (R"({"name":"P","id":)") + std::to_string (1000 + i)
                    + R"(,"product_identifier":")" + product.id + "\"}";
        }

        return json + "]";
    }
}
