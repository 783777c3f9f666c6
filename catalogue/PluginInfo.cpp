/*
 * Holds the catalogue of 29 plug-in items, each with a title colour, an optional embedded PNG, a
 * display title, an install-folder key and an item id, and maps an item id back to its row by
 * linear search.
 */
#include "catalogue/PluginInfo.h"

#include <QuillonPicturesData.h>

namespace
{
    // Views the picture data, passed as char, as the unsigned bytes PluginInfo holds.
    const unsigned char* bytes (const char* data)
    {
        return reinterpret_cast<const unsigned char*> (data);
    }
}

// Rows are in display order and ids run 0 to 28 with each used once, so a row index and an item id
// differ: MORVENT, the last row, is item 0. Four rows carry no picture (size 0, null data); U4 and
// U4 Le share one picture, as do the two plinvaro native rows. One row's title colour differs from
// the rest. Titles and keys often differ in spelling and case ("QUORIN" has key "quorin"), and a
// key must equal its install-folder entry exactly.
const std::array<PluginInfo, 29> kPlugins { {
    { juce::Colour (0xffffffff), QuillonPictures::quorin_pngSize, bytes (QuillonPictures::quorin_png), "QUORIN",
      "quorin", 19 },
    { juce::Colour (0xffffffff), 0, nullptr, "CasmorCell", "CasmorCell", 27 },
    { juce::Colour (0xffffffff), QuillonPictures::yw26_pngSize, bytes (QuillonPictures::yw26_png), "YW-26", "YW-26",
      23 },
    { juce::Colour (0xffffffff), QuillonPictures::tarquel_pngSize, bytes (QuillonPictures::tarquel_png), "Tarquel",
      "Tarquel", 24 },
    { juce::Colour (0xffffffff), QuillonPictures::qrbz_pngSize, bytes (QuillonPictures::qrbz_png), "QRB-Z", "QRB-Z",
      26 },
    { juce::Colour (0xffffffff), QuillonPictures::sorvanthine_pngSize, bytes (QuillonPictures::sorvanthine_png),
      "SORVANTHINE", "SORVANTHINE", 21 },
    { juce::Colour (0xffffffff), QuillonPictures::u4_pngSize, bytes (QuillonPictures::u4_png), "U4", "U4", 20 },
    { juce::Colour (0xffffffff), QuillonPictures::u4_pngSize, bytes (QuillonPictures::u4_png), "U4 Le",
      "velmroot.pkg.U4_Le", 28 },
    { juce::Colour (0xffffffff), QuillonPictures::ravolent_pngSize, bytes (QuillonPictures::ravolent_png), "RavoLent",
      "RavoLent", 25 },
    { juce::Colour (0xffffffff), QuillonPictures::zuq_ondrovel_pngSize, bytes (QuillonPictures::zuq_ondrovel_png),
      "ZUQ Ondrovel", "zuq.ondrovel.installer", 22 },
    { juce::Colour (0xffffffff), QuillonPictures::sulabren_pngSize, bytes (QuillonPictures::sulabren_png), "sulaBREN",
      "sulabren", 17 },
    { juce::Colour (0xffffffff), QuillonPictures::merrowal_pngSize, bytes (QuillonPictures::merrowal_png), "Merrowal",
      "Merrowal", 16 },
    { juce::Colour (0xffffffff), QuillonPictures::quorin_extreme_pngSize, bytes (QuillonPictures::quorin_extreme_png),
      "Quorin Extreme", "quorinex", 18 },
    { juce::Colour (0xffffffff), QuillonPictures::plinvaro_native_pngSize, bytes (QuillonPictures::plinvaro_native_png),
      "plinvaro native", "velmlab.pkg.plinvaronativeinstaller", 13 },
    { juce::Colour (0xffffffff), QuillonPictures::quelt_native_pngSize, bytes (QuillonPictures::quelt_native_png),
      "quelt native", "quelt_native", 15 },
    { juce::Colour (0xffffffff), QuillonPictures::plinvaro_native_pngSize, bytes (QuillonPictures::plinvaro_native_png),
      "plinvaro native LE", "velmlab.pkg.plinvaronativeleinstaller", 14 },
    { juce::Colour (0xffffffff), QuillonPictures::felodran_pngSize, bytes (QuillonPictures::felodran_png), "feloDRAN",
      "velmroot.pkg.feloDRAN", 10 },
    { juce::Colour (0xffffffff), QuillonPictures::brantholm_v_pngSize, bytes (QuillonPictures::brantholm_v_png),
      "BRANTHOLM-V", "velmroot.pkg.bv01", 12 },
    { juce::Colour (0xffffffff), QuillonPictures::prelk_pad_pngSize, bytes (QuillonPictures::prelk_pad_png),
      "PRELK PAD", "velmroot.pkg.bxprelkpad", 11 },
    { juce::Colour (0xffffffff), QuillonPictures::tressik_native_pngSize, bytes (QuillonPictures::tressik_native_png),
      "tressik native", "velmlab.pkg.tressiknativeinstaller", 9 },
    { juce::Colour (0xffffffff), QuillonPictures::pocketry3_pngSize, bytes (QuillonPictures::pocketry3_png),
      "VELM Pocketry 3", "velmroot.pocketry3.mac.installer", 7 },
    { juce::Colour (0xffffffff), QuillonPictures::pocketry3_plugins_pngSize,
      bytes (QuillonPictures::pocketry3_plugins_png), "VELM Pocketry 3 Plugins", "velmroot.pocketry3.plugins.installer",
      8 },
    { juce::Colour (0xff000000), QuillonPictures::zuq4150_pngSize, bytes (QuillonPictures::zuq4150_png), "ZUQ 4150",
      "velmlab.pkg.ZUQ4150", 4 },
    { juce::Colour (0xffffffff), QuillonPictures::weq_super_vellorian_pngSize,
      bytes (QuillonPictures::weq_super_vellorian_png), "WEQ Super Vellorian", "velmlab.pkg.WEQSuperVellorian", 6 },
    { juce::Colour (0xffffffff), QuillonPictures::nq3_pngSize, bytes (QuillonPictures::nq3_png), "NQ-3",
      "velmlab.pkg.NQ-3", 5 },
    { juce::Colour (0xffffffff), QuillonPictures::sandrevo_native_pngSize, bytes (QuillonPictures::sandrevo_native_png),
      "sandrevo native", "velmlab.pkg.sandrevonative", 3 },
    { juce::Colour (0xffffffff), 0, nullptr, "DL-7140", "velmlab.pkg.VELMDL-7140", 1 },
    { juce::Colour (0xffffffff), 0, nullptr, "RHW 5", "velmlab.pkg.RHW-5", 2 },
    { juce::Colour (0xffffffff), 0, nullptr, "MORVENT", "velmroot.pkg.MORVENT", 0 },
} };

// Checks every row in order, up to 29 comparisons: findPluginRowByItemId (0) returns 28, and an id
// in no row, such as 29 or -1, returns -1.
int catalogue::findPluginRowByItemId (int itemId)
{
    for (size_t row = 0; row < kPlugins.size(); ++row)
        if (kPlugins[row].itemId == itemId)
            return (int) row;

    return -1;
}
