// What the hub's process shows of its secrets once it has taken them, as its
// main does first. Usage: secrets_probe. Prints "kept VALUE" for the client
// secret and the token key pair as the settings now give them, then every
// entry of /proc/self/environ, one a line ("entry TEXT"; the bytes between
// two NULs, when there are any), then "end".
#include "platform/Settings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main()
{
    platform::settings::takeSecretsFromEnvironment();

    std::string report;

    for (const auto& value : { platform::settings::clientSecret(), platform::settings::tokenFilePublicKey(),
                               platform::settings::tokenFilePrivateKey() })
        report += "kept " + value.toStdString() + "\n";

    std::ifstream environment ("/proc/self/environ", std::ios::binary);

    if (! environment)
        return 2;

    const std::string block ((std::istreambuf_iterator<char> (environment)), std::istreambuf_iterator<char>());
    size_t start = 0;

    for (auto end = block.find ('\0'); end != std::string::npos; start = end + 1, end = block.find ('\0', start))
        if (end > start)
            report += "entry " + block.substr (start, end - start) + "\n";

    report += "end\n";
    return std::fputs (report.c_str(), stdout) >= 0 ? 0 : 2;
}
