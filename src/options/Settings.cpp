#include "options/Settings.h"

#include "common/Error.h"
#include "common/Numbers.h"
#include "platform/platform.h"

namespace velmora::settings {

std::string settingsPathFor(const std::string& moduleFileName)
{
    std::size_t end = moduleFileName.size();
    while (end > 0 && !platform::isPathDelimiter(moduleFileName[end - 1]))
        --end;
    // The folder part already ends with its separator; adding another would show the user a
    // doubled one in every message that quotes the path.
    if (end == 0)
        return "settings.ini";
    return moduleFileName.substr(0, end) + "settings.ini";
}

namespace {
std::string& pathOverride()
{
    static std::string path;
    return path;
}
} // namespace

std::string settingsPath()
{
    if (!pathOverride().empty())
        return pathOverride();
    return settingsPathFor(platform::moduleFileName());
}

void overrideSettingsPath(const std::string& path)
{
    pathOverride() = path;
}

std::int32_t readInteger(const std::string& path, const std::string& key, std::int32_t defaultValue)
{
    const std::string text = platform::getProfileString(kSection, key, std::string(), path);
    return parseInteger32(text).value_or(defaultValue);
}

bool readBool(const std::string& path, const std::string& key, bool defaultValue)
{
    return readInteger(path, key, defaultValue ? 1 : 0) != 0;
}

namespace {

void writeValue(const std::string& path, const char* key, const std::string& value)
{
    // The message names the file the system really tried to write, which for a program folder
    // the user may not write is the per-user copy.
    if (!platform::writeProfileString(kSection, key, value, path))
        throw Error("Unable to write to " + platform::profileFileInUse(path));
}

} // namespace

void writeSettings(const std::string& path, const Values& values)
{
    // One change of the file: another copy's write never comes between two of the keys.
    const platform::ProfileWriteLock lock;
    writeValue(path, "Random", values.random ? "1" : "0");
    writeValue(path, "Startup", values.startup ? "1" : "0");
    writeValue(path, "Delay", std::to_string(values.delay));
    writeValue(path, "Display", std::to_string(values.display));
    platform::flushProfile(path);
}

} // namespace velmora::settings
