/*
 * Lists the 51 products the account service may report, in number order, and finds a product's
 * number from its id by linear search.
 */
#include "catalogue/ProductInfo.h"

// Each row's number equals its index, 0 to 50; ids mix "-" and "_" ("bx_zq1", "bx-nq3") and must
// be matched as written.
const std::array<ProductInfo, 51> kProducts { {
    { "bx-ravolent", 0 },
    { "bx-yw26", 1 },
    { "bx-tarquel", 2 },
    { "bx-zuq-ondrovel", 3 },
    { "bx-u4", 4 },
    { "bx-sorvanthine", 5 },
    { "bx-qrbz", 6 },
    { "velm-tessaline-1", 7 },
    { "bx-upgrade-01", 8 },
    { "bx-casmor-bundle", 9 },
    { "bx-upgrade-hardware", 10 },
    { "velm-tessaline-2", 11 },
    { "bx-upgrade-02", 12 },
    { "bx-upgrade-hardware2", 13 },
    { "bx-quorin", 14 },
    { "bx-upgrade-12", 15 },
    { "bx-u4-le", 16 },
    { "bx-sulabren", 17 },
    { "bx-merrowal", 18 },
    { "bx_zq1", 19 },
    { "bx_bv-1", 20 },
    { "bx_prelk-pad", 21 },
    { "bx-nq3", 22 },
    { "bx-weq-super-vellorian", 23 },
    { "bx-zuq-4150", 24 },
    { "bx-rhw-5", 25 },
    { "bx-dl-7140", 26 },
    { "bx-morvent", 27 },
    { "velm-tessaline-3", 28 },
    { "bx-upgrade-03", 29 },
    { "bx-upgrade-13", 30 },
    { "bx-upgrade-23", 31 },
    { "bx-upgrade-hardware3", 32 },
    { "velm-tessaline-4", 33 },
    { "velm-tessaline-4-ug0", 34 },
    { "velm-tessaline-4-ug1", 35 },
    { "velm-tessaline-4-ug2", 36 },
    { "velm-tessaline-4-ug3", 37 },
    { "velm-tessaline-4-cross-upgrade1", 38 },
    { "velm-tessaline-5", 39 },
    { "velm-tessaline-5-ug", 40 },
    { "velm-tessaline-6", 41 },
    { "velm-tessaline-6-ug", 42 },
    { "plinvaro-native", 43 },
    { "quelt-native", 44 },
    { "tressik-native", 45 },
    { "sand-revo-native", 46 },
    { "velm-ostrel-bundle-1", 47 },
    { "plinvaro-native-le", 48 },
    { "velm-pocketry-3", 49 },
    { "velm-pocketry-3-plugins", 50 },
} };

// Known exactly when getProductNumber finds a row, so both agree on every id.
bool isKnownProductId (const std::string& id)
{
    return getProductNumber (id) >= 0;
}

int getProductNumber (const std::string& id)
{
    // The first row whose id is equal: "bx-u4-le" gives 16, while "BX-U4" or " bx-u4" gives -1.
    for (const auto& product : kProducts)
        if (product.id == id)
            return product.number;

    return -1;
}
