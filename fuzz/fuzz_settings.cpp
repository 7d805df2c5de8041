// Feeds arbitrary bytes to the settings file as the profile functions read and rewrite it: the
// four settings are read, one is written, and the written value must read back exactly while the
// other three keep the values they had. A write may only fail on the one input the writer refuses
// by design, so a refusal is a finding too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "options/Settings.h"
#include "platform/platform.h"

namespace {

std::string g_work; // the private folder, removed at exit

void removeWork()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_work, ignored);
}

std::string g_path;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_settings: %s\n", what);
        std::abort();
    }
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "cannot create the settings file");
    check(size == 0 || std::fwrite(data, 1, size, f) == size, "cannot write the settings file");
    std::fclose(f);
}

constexpr const char* kKeys[] = {"Random", "Startup", "Delay", "Display"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every write is flushed to disk; TMPDIR=/dev/shm keeps that from setting the pace.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-settings.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "cannot make the work folder");
    const std::string folder = pattern;
    g_work = pattern;
    std::atexit(removeWork);
    g_path = folder + "/settings.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    writeFile(g_path, data, size);

    std::string before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = platform::getProfileString(settings::kSection, kKeys[i], "<none>", g_path);
    (void)settings::readInteger(g_path, "Delay", 30);
    (void)settings::readBool(g_path, "Random", false);

    // The key written depends on the input so that every key gets its turn.
    const int written = size % 4;
    const std::string value = std::to_string(size * 7 + 1);
    check(platform::writeProfileString(settings::kSection, kKeys[written], value, g_path), "write refused");

    for (int i = 0; i < 4; ++i) {
        const std::string after = platform::getProfileString(settings::kSection, kKeys[i], "<none>", g_path);
        if (i == written)
            check(after == value, "the written value does not read back");
        else
            check(after == before[i], "writing one key changed another");
    }
    check(settings::readInteger(g_path, kKeys[written], -1) == std::int32_t(size * 7 + 1), "integer read-back");
    unlink(g_path.c_str());
    return 0;
}
