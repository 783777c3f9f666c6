/*
 * Pins the rules of compareVersionStrings, catalogue::readVersionComponent and
 * InstalledPackageBase::compareVersion with tables of inputs and expected results.
 * compareVersionStrings returns 1 when the second string is the newer, -1 when the first is, and 0
 * when their first six numeric components match, with missing components read as 0. Components
 * outside the int32_t range saturate instead of wrapping, which the second test checks both per
 * component and through whole comparisons.
 */
#include "catalogue/VersionComparison.h"
#include "catalogue/InstalledPackageBase.h"

#include <gtest/gtest.h>

#include <limits>

TEST (CatalogueVersionComparison, ComparesTheFirstSixNumericComponents)
{
    // The expected results fix these rules: leading whitespace and a sign are read, text after the
    // digits is dropped, text without leading digits reads 0, and an empty component reads 0. A
    // quoted run counts as one component reading 0, as in "1.\"5.9\"" against "1.0".
    const struct
    {
        std::string first, second;
        int expected;
    } cases[] = {
        { "1.2", "1.2.0.0", 0 },
        { "1.10", "1.9", -1 },
        { "1.3.7", "1.3.8", 1 },
        { "1.3.8", "1.3.7", -1 },
        { "1.0.0.0.0.0.5", "1.0.0.0.0.0.9", 0 },
        { "1.0.0.0.0.1", "1.0.0.0.0.2", 1 },
        { "2.0b", "2.0", 0 },
        { "b2.0", "1.0", 1 },
        { " 1.2", "1.2", 0 },
        { "\t1.2", "1.2", 0 },
        { "-1.0", "0", 1 },
        { "+3", "3", 0 },
        { "", "0.0.1", 1 },
        { "", "0", 0 },
        { "N/A", "1.0", 1 },
        { "N/A", "0", 0 },
        { "1..2", "1.0.2", 0 },
        { "1..2", "1.2", 1 },
        { "\"1.5\".2", "0.2", 0 },
        { "1.\"5.9\"", "1.0", 0 },
        { "1.2.3.4", "1.2.3.4", 0 },
        { "65535.65535.65535.65535", "65535.65535.65535.65534", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareVersionStrings (c.first, c.second), c.expected)
            << '"' << c.first << "\" against \"" << c.second << '"';
}

TEST (CatalogueVersionComparison, OutOfRangeComponentsSaturate)
{
    constexpr auto max = std::numeric_limits<int32_t>::max();
    constexpr auto min = std::numeric_limits<int32_t>::min();

    const struct
    {
        juce::String text;
        int32_t value;
    } components[] = {
        { "2147483647", max },
        { "2147483648", max },
        { "4294967297", max },
        { "99999999999999999999999999", max },
        { "-2147483648", min },
        { "-2147483649", min },
        { "-99999999999999999999999999", min },
        { "  12abc", 12 },
        { "-", 0 },
        { "", 0 },
    };

    for (const auto& c : components)
        EXPECT_EQ (catalogue::readVersionComponent (c.text), c.value) << c.text;

    // Wrapping would make these older than 1, or newer than 0.
    EXPECT_EQ (compareVersionStrings ("2147483648", "1"), -1);
    // 4294967297 is 2^32 + 1 and would wrap to 1, which would make the two versions equal.
    EXPECT_EQ (compareVersionStrings ("1.4294967297", "1.1"), -1);
    EXPECT_EQ (compareVersionStrings ("-99999999999", "0"), 1);
    // Both saturate to 2147483647, so they compare equal.
    EXPECT_EQ (compareVersionStrings ("99999999999", "2147483647"), 0);
}

TEST (CatalogueVersionComparison, RecordComparesItsVersionFirst)
{
    InstalledPackageBase record;
    // A default record's version reads as 0, so any newer string gives 1 and "0" gives 0; the
    // record's version is the first string of the comparison.
    EXPECT_EQ (record.compareVersion ("1.0"), 1);
    EXPECT_EQ (record.compareVersion ("0"), 0);

    record.version = "2.1.0";
    EXPECT_EQ (record.compareVersion ("2.0.9"), -1);
    EXPECT_EQ (record.compareVersion ("2.1"), 0);
    EXPECT_EQ (record.compareVersion ("2.1.0.1"), 1);
}
