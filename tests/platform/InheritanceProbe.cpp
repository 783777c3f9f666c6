// What a started program inherits from the one that started it. Usage:
// inheritance_probe [OUT]. Reports every open descriptor above standard
// error ("fd N") and every QUILLON_ variable of its environment ("env NAME"),
// then "end"; to standard output, or into OUT (written beside it and renamed
// into place, so OUT appears whole).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>

extern char** environ;

int main (int argc, char* argv[])
{
    std::string report;

    // Before this program opens anything of its own but the listing itself.
    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (const auto* entry = readdir (folder))
        {
            char* end = nullptr;
            const auto fd = std::strtol (entry->d_name, &end, 10);

            if (end != entry->d_name && *end == 0 && fd > 2 && fd != dirfd (folder))
                report += "fd " + std::to_string (fd) + "\n";
        }

        closedir (folder);
    }
    else
    {
        return 2;
    }

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "QUILLON_", 8) == 0)
            report += "env " + std::string (*variable, std::strcspn (*variable, "=")) + "\n";

    report += "end\n";

    if (argc < 2)
        return std::fputs (report.c_str(), stdout) >= 0 ? 0 : 2;

    const auto part = std::string (argv[1]) + ".part";
    auto* out = std::fopen (part.c_str(), "w");

    if (out == nullptr)
        return 2;

    const auto written = std::fputs (report.c_str(), out) >= 0;
    return std::fclose (out) == 0 && written && std::rename (part.c_str(), argv[1]) == 0 ? 0 : 2;
}
