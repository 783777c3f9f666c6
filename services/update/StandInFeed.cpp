#include "services/update/StandInFeed.h"

namespace standin
{
    namespace
    {
        // Replaces each of the five characters XML reserves with its entity, so a text can sit in
        // element content or a double-quoted attribute without ending it; "a<b & 'c'" becomes
        // "a&lt;b &amp; &apos;c&apos;".
        std::string escape (const std::string& text)
        {
            std::string escaped;
            // Only a lower bound: each escaped character grows the string further.
            escaped.reserve (text.size());

            // Goes byte by byte; bytes of multi-byte UTF-8 sequences never equal these ASCII
            // characters, so they pass unchanged.
            for (const auto c : text)
            {
                switch (c)
                {
                    case '&':
                        escaped += "&amp;";
                        break;
                    case '<':
                        escaped += "&lt;";
                        break;
                    case '>':
                        escaped += "&gt;";
                        break;
                    case '"':
                        escaped += "&quot;";
                        break;
                    case '\'':
                        escaped += "&apos;";
                        break;
                    default:
                        escaped += c;
                        break;
                }
            }

            return escaped;
        }
    }

    // Writes the XML declaration and a channel with a fixed title, then one item per entry in the
    // given order; an empty list gives a channel with no items.
    std::string renderFeed (const std::vector<FeedItem>& items)
    {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
            "  <channel>\n"
            "    <title>VELM products</title>\n";

        for (const auto& item : items)
        {
            xml += "    <item>\n";
            xml += "      <title>" + escape (item.title) + "</title>\n";

            // Each optional element is left out when its text is empty, rather than written empty.
            if (! item.descriptionEn.empty())
                xml += "      <description lang=\"en\">" + escape (item.descriptionEn) + "</description>\n";

            if (! item.descriptionJa.empty())
                xml += "      <description lang=\"ja\">" + escape (item.descriptionJa) + "</description>\n";

            if (! item.category.empty())
                xml += "      <category>" + escape (item.category) + "</category>\n";

            if (! item.pubDate.empty())
                xml += "      <pubDate>" + escape (item.pubDate) + "</pubDate>\n";

            // The enclosure is written for every item, even when url or version is empty; length
            // is the decimal form of the 64-bit count, and the type is fixed.
            xml += "      <enclosure url=\"" + escape (item.url) + "\" sparkle:version=\"" + escape (item.version)
                   + "\" length=\"" + std::to_string (item.length) + "\" type=\"application/octet-stream\"/>\n";
            xml += "    </item>\n";
        }

        xml += "  </channel>\n</rss>\n";
        return xml;
    }

    const std::vector<std::string>& getPluginTitles()
    {
        // Kept here rather than taken from the hub's catalogue: the service is
        // an outside party and must not change when the hub's table does.
        static const std::vector<std::string> titles { "QUORIN",
                                                       "CasmorCell",
                                                       "YW-26",
                                                       "Tarquel",
                                                       "QRB-Z",
                                                       "SORVANTHINE",
                                                       "U4",
                                                       "U4 Le",
                                                       "RavoLent",
                                                       "ZUQ Ondrovel",
                                                       "sulaBREN",
                                                       "Merrowal",
                                                       "Quorin Extreme",
                                                       "plinvaro native",
                                                       "quelt native",
                                                       "plinvaro native LE",
                                                       "feloDRAN",
                                                       "BRANTHOLM-V",
                                                       "PRELK PAD",
                                                       "tressik native",
                                                       "VELM Pocketry 3",
                                                       "VELM Pocketry 3 Plugins",
                                                       "ZUQ 4150",
                                                       "WEQ Super Vellorian",
                                                       "NQ-3",
                                                       "sandrevo native",
                                                       "DL-7140",
                                                       "RHW 5",
                                                       "MORVENT" };

        return titles;
    }
}
