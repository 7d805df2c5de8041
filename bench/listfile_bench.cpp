// Saves and loads a list of a million typical picture paths and sets the times beside two
// everyday tools on the same file: `wc -l` (reads and scans every byte) and `cp` (reads and
// writes every byte). Prints the median of several runs in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "picturelist/ListFile.h"

// Passed to posix_spawnp so that wc and cp run with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 1'000'000;
constexpr int kRuns = 5;

// Times each run of the action separately on the steady clock, which clock adjustments cannot
// move. An exception from the action ends the measurement and reaches the caller.
double medianMilliseconds(const std::function<void()>& action)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        action();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With kRuns at 5 the index is 2, the third of the sorted times, so one or two unusually slow
    // runs cannot become the result.
    return times[times.size() / 2];
}

// Runs a program with an argument list, its output discarded; false when it fails.
bool runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which stay alive until the child has been waited
    // for.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up on PATH and returns an error number instead of setting errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // Waiting here makes the caller's timing cover the child's whole run, and reaps it.
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable string and is the
    // folder's real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "velmora-listfile-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const std::string file = (dir / "million.lst").string();
    const std::string copy = (dir / "copy.lst").string();

    velmora::PictureList list;
    char entry[128];
    for (int i = 0; i < kEntries; ++i) {
        // For i = 100000 this gives "Holidays 2000/IMG_2023100000_00009.jpg"; the index in the
        // name keeps the paths distinct.
        std::snprintf(entry, sizeof entry, "/home/someone/Pictures/Holidays %04d/IMG_2023%06d_%05d.jpg", 2000 + i % 25,
                      i, i % 99991);
        list.append(entry);
    }

    int status = 0;
    try {
        // Saving has to come first, since the load, wc and cp runs all read the file it leaves.
        const double save = medianMilliseconds([&] { velmora::saveListFile(list, file); });
        const double load = medianMilliseconds([&] {
            // A new list for each run starts the load from empty; its destruction falls within the
            // measured time.
            velmora::PictureList loaded;
            velmora::loadListFile(file, loaded);
            if (loaded.count() != list.count())
                throw std::runtime_error("loaded a different number of entries");
        });
        bool toolsOk = true;
        // One failed run keeps toolsOk false, whatever later runs return.
        const double wc = medianMilliseconds([&] { toolsOk &= runProgram({"wc", "-l", file}); });
        const double cp = medianMilliseconds([&] { toolsOk &= runProgram({"cp", file, copy}); });

        std::printf("list file of %d entries, %.1f MiB, median of %d runs\n", kEntries,
                    static_cast<double>(fs::file_size(file)) / (1 << 20), kRuns);
        std::printf("  %-18s %8.1f ms  (%.2f x cp)\n", "saveListFile", save, save / cp);
        std::printf("  %-18s %8.1f ms  (%.2f x wc -l)\n", "loadListFile", load, load / wc);
        std::printf("  %-18s %8.1f ms\n", "wc -l", wc);
        std::printf("  %-18s %8.1f ms\n", "cp", cp);
        if (!toolsOk) {
            std::printf("  (wc or cp failed; their times mean nothing)\n");
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    // Reached after a failure too; the error_code overload keeps a failed cleanup from throwing or
    // changing the status.
    fs::remove_all(dir, ec);
    return status;
}
