#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// A temporary folder that stands in for everything the program reads or writes outside its
// own memory: the XDG data and config homes (registry hive, autostart entries), HOME and the
// Windows directory. The previous environment comes back when the sandbox goes.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string windowsDir() const { return path("windows"); }

    // Writes a file (creating its folders) and returns its full path.
    std::string writeFile(const std::string& relative, const std::string& contents) const;
    static std::string readFile(const std::string& fullPath);

    // Environment changes that last as long as the sandbox.
    void setEnv(const std::string& name, const std::string& value);
    void unsetEnv(const std::string& name);

private:
    std::string m_root;
    std::vector<std::pair<std::string, std::string>> m_saved; // name, old value ("\x01" = unset)
};

// A string value of the current user's "Control Panel\\Desktop" key, where the wallpaper's
// settings go: "<no key>" or "<none>" when the key or the value is missing.
std::string desktopValue(const std::string& name);

} // namespace velmora::test
