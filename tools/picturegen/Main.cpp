// Writes the item banners that the hub compiles in (resources/pictures).
//
//   quillon_picturegen OUTPUT_FOLDER            writes every banner
//   quillon_picturegen --check FOLDER           compares with FOLDER
//
// Each banner has the exact pixel size and byte length the catalogue lists
// for it, and is the same on every machine.

#include "tools/picturegen/BannerPainter.h"
#include "tools/picturegen/CommittedPicture.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    // One banner to draw: its file name and title, its pixel size, the exact byte length of its
    // padded PNG, and the hue and light flag passed on as its style.
    struct Banner
    {
        const char* fileName;
        const char* title;
        int width;
        int height;
        // When the PNG cannot be padded to this length, encode reports the banner and the run
        // returns 1.
        size_t length;
        // A fraction of the colour wheel, from 0 to 1. It sets the ground colours and the phase of
        // every wave.
        float hue;
        // Selects the light ground with black ink; zuq4150 is the only banner that sets it.
        bool light;
    };

    // Most banners are 1000 x 200. yw26 is 2000 x 400, so the painter's scale is 2 there; qrbz is
    // 997 wide, and zuq_ondrovel is 304 high. A change to a size or style changes the bytes, so
    // --check fails until the committed file and its length are made again.
    constexpr Banner banners[] = {
        { "quorin.png", "QUORIN", 1000, 200, 359848, 0.58f, false },
        { "yw26.png", "YW-26", 2000, 400, 1018567, 0.02f, false },
        { "tarquel.png", "Tarquel", 1000, 200, 292541, 0.12f, false },
        { "qrbz.png", "QRB-Z", 997, 200, 268716, 0.33f, false },
        { "sorvanthine.png", "SORVANTHINE", 1000, 200, 266051, 0.75f, false },
        { "u4.png", "U4", 1000, 200, 242890, 0.50f, false },
        { "ravolent.png", "RavoLent", 1000, 200, 351601, 0.92f, false },
        { "zuq_ondrovel.png", "ZUQ Ondrovel", 1000, 304, 532084, 0.07f, false },
        { "sulabren.png", "sulaBREN", 1000, 200, 293986, 0.44f, false },
        { "merrowal.png", "Merrowal", 1000, 200, 279955, 0.66f, false },
        { "quorin_extreme.png", "Quorin Extreme", 1000, 200, 328382, 0.62f, false },
        { "plinvaro_native.png", "plinvaro native", 1000, 200, 381071, 0.28f, false },
        { "quelt_native.png", "quelt native", 1000, 200, 363034, 0.83f, false },
        { "felodran.png", "feloDRAN", 1000, 200, 255869, 0.16f, false },
        { "brantholm_v.png", "BRANTHOLM-V", 1000, 200, 285809, 0.97f, false },
        { "prelk_pad.png", "PRELK PAD", 1000, 200, 287572, 0.54f, false },
        { "tressik_native.png", "tressik native", 1000, 200, 285803, 0.38f, false },
        { "pocketry3.png", "VELM Pocketry 3", 1000, 200, 379837, 0.70f, false },
        { "pocketry3_plugins.png", "VELM Pocketry 3 Plugins", 1000, 200, 380987, 0.72f, false },
        { "zuq4150.png", "ZUQ 4150", 1000, 200, 302539, 0.10f, true },
        { "weq_super_vellorian.png", "WEQ Super Vellorian", 1000, 200, 226123, 0.88f, false },
        { "nq3.png", "NQ-3", 1000, 200, 243526, 0.24f, false },
        { "sandrevo_native.png", "sandrevo native", 1000, 200, 233853, 0.04f, false },
    };

    // Returns 2 for misuse, apart from 1 for a picture that failed.
    int usage()
    {
        std::cerr << "usage: quillon_picturegen [--check] FOLDER\n";
        return 2;
    }

    int run (const juce::StringArray& args)
    {
        juce::String folderArgument;
        auto check = false;

        // The flag and the folder may come in either order, and "--check" may repeat. A second
        // folder is a usage error.
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--check")
                check = true;
            else if (folderArgument.isEmpty())
                folderArgument = args[i];
            else
                return usage();
        }

        // Also reached with no arguments at all.
        if (folderArgument.isEmpty())
            return usage();

        // One painter serves every entry. The lambdas hold references to it and to their banner's
        // row, and both outlive writeOrCheckAll.
        const BannerPainter painter;
        std::vector<CommittedPicture::Entry> entries;

        for (const auto& banner : banners)
            entries.push_back ({ banner.fileName, banner.length,
                                 [&painter, &banner]
                                 {
                                     // Each banner is painted only when writeOrCheckAll reaches
                                     // its entry, not while the list is built.
                                     return painter.paint (banner.width, banner.height, { banner.hue, banner.light });
                                 } });

        // A relative folder is resolved against the working directory.
        return CommittedPicture::writeOrCheckAll (
            juce::File::getCurrentWorkingDirectory().getChildFile (folderArgument), entries, check);
    }
}

int main (int argc, char* argv[])
{
    // Sets up the toolkit before any image or PNG is made, and shuts it down after run returns.
    const juce::ScopedJuceInitialiser_GUI toolkit;

    return run (CommittedPicture::argumentsOf (argc, argv));
}
