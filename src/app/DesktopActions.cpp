// Writes the launcher file: its template (argument 1) with "@ACTIONS@" replaced by the actions
// of the verbs' table, into argument 2. Run by the build.
#include "app/CommandLine.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: velmora_desktop_actions TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string entry = text.str();
    const std::string marker = "@ACTIONS@\n";
    const auto at = entry.find(marker);
    if (!in || at == std::string::npos) {
        std::cerr << argv[1] << ": no " << marker;
        return 1;
    }
    entry.replace(at, marker.size(), velmora::app::desktopActions("velmora"));
    std::ofstream out(argv[2], std::ios::binary);
    out << entry;
    return out ? 0 : 1;
}
