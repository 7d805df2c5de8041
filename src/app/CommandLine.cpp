/*
 * Turns the program's arguments into an Invocation and builds its help, version and launcher
 * texts. One constant table of verbs feeds the parser, the help text and the launcher's actions,
 * so a new row shows up in the first two at once and in the third if it has a caption. Parsing
 * prints nothing and starts nothing: text and exit status go back in the result for the caller to
 * act on. Nothing here changes shared state.
 */
#include "app/CommandLine.h"

#include "velmora_version.h"

#include <array>

namespace velmora::app {

namespace {

constexpr char kProgram[] = "velmora";

// Adding a verb is one row here and its handler in the running program.
constexpr std::array kVerbs{
    Verb{"show", "bring Velmora's window to the front", "", WhenNotRunning::Start, false, &VerbTarget::show},
    Verb{"change", "put the selected picture on the desktop, centred", "", WhenNotRunning::Start, false,
         &VerbTarget::change},
    Verb{"next", "change to the next picture now, in list order or at random", "Next Picture", WhenNotRunning::Start,
         false, &VerbTarget::next},
    Verb{"start", "start the auto change (\"Start Auto Change\")", "Start Auto Change", WhenNotRunning::Start, false,
         &VerbTarget::start},
    Verb{"stop", "stop the auto change (\"Stop Auto Change\")", "Stop Auto Change", WhenNotRunning::Refuse, false,
         &VerbTarget::stop},
    Verb{"quit", "quit Velmora, keeping its settings", "Quit", WhenNotRunning::Refuse, false, &VerbTarget::quit},
    Verb{"status", "print what Velmora is doing, as \"key: value\" lines", "", WhenNotRunning::Refuse, true,
         &VerbTarget::status},
};

// The toolkit's own options, as it reads them with one dash or two: those that take a value, which
// may also follow an "=", and those that take none.
constexpr std::array<std::string_view, 15> kToolkitValueOptions{
    "platform",  "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "geometry", "qwindowtitle",
    "title",     "qwindowicon",        "icon",          "session", "display",         "name",     "style",
    "stylesheet"};
// Matched against the whole option after its dashes, so "-reverse=1" is not found here and ends as
// an unknown option.
constexpr std::array<std::string_view, 6> kToolkitFlags{"reverse", "widgetcount", "nograb",
                                                        "dograb",  "sync",        "testability"};

template <std::size_t N> bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    for (std::string_view known : names) {
        if (known == name)
            return true;
    }
    return false;
}

Invocation exitWith(int code, std::string out, std::string err)
{
    Invocation result;
    result.kind = Invocation::Kind::Exit;
    result.exitCode = code;
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

Invocation usageError(const std::string& message)
{
    return exitWith(2, {},
                    std::string(kProgram) + ": " + message + "\nTry '" + kProgram + " --help' for more information.\n");
}

} // namespace

const char* const kNotRunning = "Velmora is not running.";
const char* const kNotAnswering = "Velmora is running but does not answer.";

// The span views a table that lives as long as the program, so callers may keep it or pointers
// into it.
std::span<const Verb> verbs()
{
    return kVerbs;
}

// The result points into the table itself, so each verb has one address and two lookups can be
// compared as pointers. An empty name matches no row.
const Verb* findVerb(std::string_view name)
{
    for (const Verb& verb : kVerbs) {
        if (verb.name == name)
            return &verb;
    }
    return nullptr;
}

std::string versionLine()
{
    return std::string(kProgram) + " " + VELMORA_VERSION_TEXT;
}

std::string helpText()
{
    std::string text = std::string("Usage: ") + kProgram + " [OPTION]\n" +
                       "Change the desktop wallpaper from a list of pictures, now or every few minutes.\n\n"
                       "Without an option Velmora starts, or brings its window to the front when it runs\n"
                       "already. An option asks the running Velmora to do one thing; --show, --change,\n"
                       "--next and --start start it first when it does not run.\n\n";
    // Help starts at this column: "  --show" is 8 characters and gets 9 spaces. An option that
    // reaches or passes the column still gets one space.
    constexpr std::size_t kColumn = 17;
    const auto line = [&](std::string_view option, std::string_view help) {
        std::string row = "  " + std::string(option);
        row.append(row.size() < kColumn ? kColumn - row.size() : 1, ' ');
        text += row + std::string(help) + "\n";
    };
    for (const Verb& verb : kVerbs)
        line("--" + std::string(verb.name), verb.help);
    text += "\n";
    line("-h, --help", "display this help and exit");
    line("-V, --version", "output version information and exit");
    text += "\nQt's own options (-platform NAME, -style NAME, -reverse, -display HOST, ...) go to Qt.\n";
    text += "\nExit status:\n"
            " 0  if OK,\n"
            " 1  if the running Velmora met an error (shown in its window as well), or\n"
            "    --stop, --quit or --status found no Velmora running,\n"
            " 2  if the command line is wrong.\n";
    return text;
}

Invocation parseCommandLine(const std::vector<std::string>& args, Syntax syntax)
{
    Invocation result;
    // In order, as GNU programs read them: the first that ends the program decides.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returning from inside the loop means later arguments are not looked at, while a mistake
        // before this one has already been reported.
        if (arg == "--help" || arg == "-h" || (syntax.slashHelp && arg == "/?"))
            return exitWith(0, helpText(), {});
        if (arg == "--version" || arg == "-V")
            return exitWith(0, versionLine() + "\n", {});
        if (arg == "--service") {
            result.busService = true;
            continue;
        }
        // The size test comes first so that an empty argument never has its first character read.
        // A lone "-" is refused here too.
        if (arg.size() < 2 || arg[0] != '-')
            return usageError("unexpected argument '" + arg + "'");
        // The toolkit's option, handed on as it takes it: "-name value".
        const std::string_view bare = std::string_view(arg).substr(arg.compare(0, 2, "--") == 0 ? 2 : 1);
        const std::string_view toolkitName = bare.substr(0, bare.find('='));
        // Toolkit names are tried before verbs, so a verb sharing a name with one of them would
        // never be reached.
        if (among(kToolkitValueOptions, toolkitName)) {
            result.toolkitArgs.push_back("-" + std::string(toolkitName));
            // "--style=fusion" has the name "style" (5 of 12 characters) and passes on "-style",
            // "fusion". "-style=" passes on an empty value rather than failing.
            if (toolkitName.size() < bare.size()) {
                result.toolkitArgs.emplace_back(bare.substr(toolkitName.size() + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value whatever it looks like, even "--help",
                // and the increment keeps the loop from reading it again.
                result.toolkitArgs.push_back(args[++i]);
            } else {
                return usageError("option '" + arg + "' requires an argument");
            }
            continue;
        }
        if (among(kToolkitFlags, bare)) {
            result.toolkitArgs.push_back("-" + std::string(bare));
            continue;
        }
        // Verbs need two dashes: "-show" leaves the name empty, which no row matches, and so is
        // reported as unknown.
        const std::string_view name = arg.compare(0, 2, "--") == 0 ? std::string_view(arg).substr(2) : "";
        const auto equals = name.find('=');
        // Without "=" the position is npos and the whole name is looked up. "--stop=1" still finds
        // "stop", so its error can say that the verb takes no argument.
        const Verb* verb = findVerb(name.substr(0, equals));
        if (!verb)
            return usageError("unknown option '" + arg + "'");
        if (equals != std::string_view::npos)
            return usageError("option '--" + std::string(verb->name) + "' doesn't allow an argument");
        // Repeating the same verb is allowed; only a different one conflicts.
        if (result.verb && result.verb != verb)
            return usageError("options '--" + std::string(result.verb->name) + "' and '" + arg +
                              "' cannot be given together");
        result.verb = verb;
    }
    // Checked after the loop so that the order of the two options makes no difference.
    if (result.busService && result.verb)
        return usageError("options '--service' and '--" + std::string(result.verb->name) +
                          "' cannot be given together");
    return result;
}

std::string printableValue(std::string_view value)
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string printed;
    printed.reserve(value.size());
    for (const char c : value) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the "below
        // 0x20" test; as unsigned they stay 0x80 or more and are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            printed += "\\x";
            // High half first: a line feed, 0x0a, gives '0' then 'a', printed as \x0a.
            printed += kDigits[byte >> 4];
            printed += kDigits[byte & 0xf];
        } else {
            printed += c;
        }
    }
    return printed;
}

std::string desktopActions(std::string_view exec)
{
    std::string ids;
    std::string groups;
    // The id list and the groups grow in the same pass, so each id listed has its group, in table
    // order. The first row with a caption adds "next;" and a [Desktop Action next] group whose
    // command ends in "--next", which the parser above accepts.
    for (const Verb& verb : kVerbs) {
        if (verb.desktopAction.empty())
            continue;
        ids += std::string(verb.name) + ";";
        groups += "\n[Desktop Action " + std::string(verb.name) + "]\nName=" + std::string(verb.desktopAction) +
                  "\nExec=" + std::string(exec) + " --" + std::string(verb.name) + "\n";
    }
    // Each group begins with a line break of its own, which leaves a blank line before it.
    return "Actions=" + ids + "\n" + groups;
}

} // namespace velmora::app
