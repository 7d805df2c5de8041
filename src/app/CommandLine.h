#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// One verb as it reaches the running program: the launcher's permission to come to the front
// (startup notification and activation token), and what the verb prints for its caller.
struct VerbCall {
    std::string startupId;
    std::string activationToken;
    std::string output;
};

// The running program's side of the verbs: each runs what the window's own control runs.
class VerbTarget {
public:
    virtual ~VerbTarget() = default;
    virtual void show(VerbCall& call) = 0;
    virtual void change(VerbCall& call) = 0;
    virtual void next(VerbCall& call) = 0;
    virtual void start(VerbCall& call) = 0;
    virtual void stop(VerbCall& call) = 0;
    virtual void quit(VerbCall& call) = 0;
    virtual void status(VerbCall& call) = 0;
};

// What a verb does when no copy of the program runs.
enum class WhenNotRunning {
    Start,  // the program starts and then does it
    Refuse, // "Velmora is not running.", exit status 1
};

// One row of the one table of what the program can be asked to do: the command line's option
// ("--" + name), the action of that name on the session bus and, when it has a caption, the
// launcher's action.
struct Verb {
    std::string_view name;
    std::string_view help;
    std::string_view desktopAction; // the launcher menu's caption; empty: not offered there
    WhenNotRunning whenNotRunning;
    bool printsOutput; // the caller waits for the verb's text (a query)
    void (VerbTarget::*handler)(VerbCall&);
};

std::span<const Verb> verbs();
// The row of that name, or null.
const Verb* findVerb(std::string_view name);

// What the command line asks for.
struct Invocation {
    enum class Kind {
        Run,  // start, or hand `verb` (null: come to the front) to the running copy
        Exit, // print `out` and `err`, then end with `exitCode`
    };
    Kind kind = Kind::Run;
    const Verb* verb = nullptr;
    // Started by the session bus for a launcher's request (the service file's --service): the
    // first request decides whether the program starts at all.
    bool busService = false;
    // The toolkit's own options (-platform offscreen, -style fusion, -reverse, ...) with their
    // values, in the order given, for the toolkit to read after the program's name.
    std::vector<std::string> toolkitArgs;
    int exitCode = 0;
    std::string out;
    std::string err;
};

// How the system's users spell a request for help besides --help and -h.
struct Syntax {
    bool slashHelp = false; // "/?", as Windows' own commands take it
};

// Reads the arguments after the program's name, following GNU habits: --help and --version on
// standard output with status 0, a usage error on standard error with status 2, naming the
// argument. No option at all is a plain start.
Invocation parseCommandLine(const std::vector<std::string>& args, Syntax syntax = {});

// "velmora 0.2.0"
std::string versionLine();
std::string helpText();

// A value as a "key: value" line of --status prints it: a control character (a line break in a
// file name) as \xHH, so no value can make a line of its own; everything else as it is.
std::string printableValue(std::string_view value);

// The "Actions=" line and the [Desktop Action] groups of the launcher, for the program `exec`.
std::string desktopActions(std::string_view exec);

// The line a verb's caller prints when no copy runs to do it.
extern const char* const kNotRunning;
// ... and when the running copy does not answer in time.
extern const char* const kNotAnswering;

} // namespace velmora::app
