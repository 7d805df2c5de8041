// Feeds arbitrary bytes to the current user's hive file, then does what the wallpaper change does
// with it: open the desktop key, write a value, read it back. A damaged hive may be set aside once,
// when it is first read; what the registry writes itself must always read back without being set
// aside again and unchanged by a second identical write, and the value beside it must survive.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::string g_work; // the private folder, removed at exit

void removeWork()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_work, ignored);
}

std::string g_folder; // the registry folder under the private data home

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_registry: %s\n", what);
        std::abort();
    }
}

// Empties the registry folder, counting the hives set aside as damaged.
int clearFolder()
{
    int damaged = 0;
    if (DIR* dir = opendir(g_folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (name.find(".damaged-") != std::string::npos)
                ++damaged;
            unlink((g_folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    return damaged;
}

int countDamaged()
{
    int damaged = 0;
    if (DIR* dir = opendir(g_folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).find(".damaged-") != std::string::npos)
                ++damaged;
        closedir(dir);
    }
    return damaged;
}

bool readFile(const std::string& path, std::string& contents)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    contents.clear();
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        contents.append(buffer, got);
    std::fclose(f);
    return true;
}

// A value text from the input's last bytes, with the characters the registry refuses replaced.
std::string valueFrom(const std::uint8_t* data, std::size_t size)
{
    std::string value = "C:\\Pictures\\\"x\" ";
    for (std::size_t i = size > 24 ? size - 24 : 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        value += (c == '\r' || c == '\n' || c == '\0') ? '_' : c;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every write is flushed to disk; TMPDIR=/dev/shm keeps that from setting the pace.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-registry.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "cannot make the work folder");
    const std::string home = pattern;
    g_work = pattern;
    std::atexit(removeWork);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    g_folder = home + "/velmora/registry";
    mkdir((home + "/velmora").c_str(), 0700);
    mkdir(g_folder.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::platform;
    clearFolder();
    {
        std::FILE* f = std::fopen((g_folder + "/HKEY_CURRENT_USER.reg").c_str(), "wb");
        check(f != nullptr, "cannot create the hive");
        check(size == 0 || std::fwrite(data, 1, size, f) == size, "cannot write the hive");
        std::fclose(f);
    }

    RegKey key = nullptr;
    check(regOpenKey("Control Panel\\Desktop", kKeyAllAccess, key) == kErrorSuccess && key, "desktop key missing");
    const int damaged = countDamaged();
    check(damaged <= 1, "a hive set aside twice");

    std::string styleBefore;
    const std::uint32_t styleRc = regQueryString(key, "WallpaperStyle", styleBefore);

    const std::string value = valueFrom(data, size);
    check(regSetString(key, "Wallpaper", value) == kErrorSuccess, "write refused");
    std::string back;
    check(regQueryString(key, "Wallpaper", back) == kErrorSuccess, "written value missing");
    check(back == value, "the written value does not read back");

    // What the registry wrote it must read back as it is: writing the same value again leaves
    // the file byte for byte as it was.
    std::string first, second;
    check(readFile(g_folder + "/HKEY_CURRENT_USER.reg", first), "hive missing after a write");
    check(regSetString(key, "Wallpaper", value) == kErrorSuccess, "second write refused");
    check(readFile(g_folder + "/HKEY_CURRENT_USER.reg", second) && first == second, "the hive is no fixed point");

    std::string styleAfter;
    check(regQueryString(key, "WallpaperStyle", styleAfter) == styleRc && styleAfter == styleBefore,
          "writing one value changed another");
    check(countDamaged() == damaged, "the registry's own file was set aside as damaged");
    regCloseKey(key);

    RegKey again = nullptr;
    check(regOpenKey("Control Panel\\Desktop", kKeyRead, again) == kErrorSuccess, "desktop key lost");
    regCloseKey(again);
    return 0;
}
