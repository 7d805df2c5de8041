// Applies pictures one after another in one process through the program's own applier
// (velmora::setWallpaper), cycling through the pictures given and the three display styles, and
// reports this process's peak memory, the X server's memory and its number of clients (retained
// ones included) along the way. A leak of any, per change, shows as growth after the first tenth
// of the changes.
//
//   bench_soak CHANGES XSERVER_PID[:DESKTOP_PID] PICTURE...
// Prints one line per checkpoint: "changes self_peak_kib self_rss_kib x_rss_kib x_peak_kib
// seconds x_clients desktop_rss_kib", at 0 changes, after the first tenth and after the last
// (desktop_rss_kib -1 without a desktop process).

#include "wallpaper/Wallpaper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A "Name:   1234 kB" field of /proc/PID/status, in KiB; -1 when missing.
long statusField(const std::string& pid, const std::string& name)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

} // namespace

// Clients the X server holds, those it keeps for programs that have exited included; -1 unknown.
// Apart, since X's headers define names such as None.
int xClients();

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CHANGES XSERVER_PID PICTURE...\n", argv[0]);
        return 2;
    }
    const long changes = std::strtol(argv[1], nullptr, 10);
    const std::string pids = argv[2];
    const std::string server = pids.substr(0, pids.find(':'));
    const std::string desktop = pids.find(':') == std::string::npos ? "" : pids.substr(pids.find(':') + 1);
    const std::vector<std::string> pictures(argv + 3, argv + argc);
    if (changes < 100 || statusField(server, "VmRSS") < 0) {
        std::fprintf(stderr, "need at least 100 changes and a running X server (pid %s)\n", server.c_str());
        return 2;
    }
    for (const auto& picture : pictures)
        if (velmora::classifyPicture(picture) == velmora::PictureClass::None) {
            std::fprintf(stderr, "not a .jpg or .bmp picture: %s\n", picture.c_str());
            return 2;
        }

    const auto start = std::chrono::steady_clock::now();
    const auto checkpoint = [&](long done) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%ld %ld %ld %ld %ld %.3f %d %ld\n", done, statusField("self", "VmHWM"),
                    statusField("self", "VmRSS"), statusField(server, "VmRSS"), statusField(server, "VmHWM"), seconds,
                    xClients(), desktop.empty() ? -1L : statusField(desktop, "VmRSS"));
        std::fflush(stdout);
    };
    checkpoint(0);
    try {
        for (long i = 0; i < changes; ++i) {
            // Every picture meets every style: the style moves on once per round of pictures.
            const auto& picture = pictures[std::size_t(i) % pictures.size()];
            const auto pair = *velmora::stylePairFor(int(i / long(pictures.size()) % 3));
            velmora::setWallpaper(picture, pair.wallpaperStyle, pair.tileWallpaper);
            if (i + 1 == changes / 10)
                checkpoint(i + 1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "change failed: %s\n", e.what());
        return 1;
    }
    checkpoint(changes);
    return 0;
}
