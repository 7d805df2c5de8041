#include "app/Claim.h"
#include "app/CommandLine.h"
#include "app/SessionEnd.h"
#include "app/Unit1_Wallpaper.h"
#include "app/Unit2_Options.h"
#include "app/WindowVerbs.h"
#include "common/Dispatch.h"
#include "platform/platform.h"
#include "tray/NotifyArea.h"
#include "widgets/ErrorBox.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The AppStream ID (data/velmora.metainfo.xml.in), the name the program goes by in the session:
// its bus name, its launcher's file name and its window's application ID.
constexpr char kApplicationId[] = "io.github.velmora.Velmora";

void print(std::FILE* stream, const std::string& text)
{
    if (!text.empty()) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
    }
}

// What the toolkit says while it starts: held back, since a display it cannot open ends in one
// line of ours; printed as it is once the toolkit runs.
std::vector<std::string> g_startupMessages;
// The first thing its platform plugin said: why it could not start.
std::string g_platformSaid;

std::string firstLine(const QString& text)
{
    const std::string line = text.toLocal8Bit().toStdString();
    return line.substr(0, line.find('\n'));
}

// The toolkit gives up on a display it cannot open with an abort (a core dump) and advice about
// reinstalling: the program says why in one line and ends with status 1 instead.
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        const QString text = qFormatLogMessage(type, context, message);
        if (g_platformSaid.empty() && context.category && std::string_view(context.category).starts_with("qt.qpa"))
            g_platformSaid = firstLine(text);
        g_startupMessages.push_back(text.toLocal8Bit().toStdString());
        return;
    }
    const std::string reason = g_platformSaid.empty() ? firstLine(message) : g_platformSaid;
    std::fprintf(stderr, "velmora: cannot open a display (%s)\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Qt's options stay the toolkit's: it reads them after the program's name.
class ToolkitArgs {
public:
    ToolkitArgs(const char* program, const std::vector<std::string>& options) : m_strings(options)
    {
        m_argv.push_back(const_cast<char*>(program));
        for (std::string& option : m_strings)
            m_argv.push_back(option.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_argv.size()) - 1;
    }
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Parse: before anything of Qt exists, since a Qt window program ends without a display, and
    // --help, --version and a wrong option need none.
    const velmora::app::Invocation invocation = velmora::app::parseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc), {velmora::platform::kSlashHelp});
    if (invocation.kind == velmora::app::Invocation::Kind::Exit || invocation.verb)
        velmora::platform::attachStartingConsole();
    if (invocation.kind == velmora::app::Invocation::Kind::Exit) {
        print(stdout, invocation.out);
        print(stderr, invocation.err);
        return invocation.exitCode;
    }

    // Hand over, or claim: a start that the running copy took ends here, without a display.
    Claim claim(kApplicationId, invocation);
    if (const std::optional<int> status = claim.handOverOrClaim())
        return *status;

    // Start Qt.
    bool platformChosen = false;
    for (const std::string& arg : invocation.toolkitArgs)
        platformChosen = platformChosen || arg == "-platform";
    const std::string missing = velmora::platform::missingDisplay(platformChosen);
    if (!missing.empty()) {
        print(stderr, "velmora: cannot open a display (" + missing + ")\n");
        return 1;
    }
    ToolkitArgs toolkitArgs(argv[0], invocation.toolkitArgs);
    const QtMessageHandler previous = qInstallMessageHandler(&startupMessage);
    QApplication app(toolkitArgs.argc(), toolkitArgs.argv());
    qInstallMessageHandler(previous);
    for (const std::string& message : g_startupMessages)
        print(stderr, message + "\n");
    if (!claim.windowWanted()) {
        claim.close();
        return 0;
    }

    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora")); // Qt's own settings under our name
    QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    velmora::platform::removeStaleStartAtLogonEntries();
    // The program ends when the main window closes, not when its last visible window does: the
    // main window may be hidden in the notification area while the options window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    velmora::tray::installNotifyArea();

    velmora::widgets::QtErrorBox errorBox;
    velmora::setErrorReporter(&errorBox);

    // Serve.
    int result = 0;
    {
        auto mainWindow = std::make_unique<TForm1>();
        auto optionsWindow = std::make_unique<TForm2>();
        WindowVerbs verbs(*mainWindow);
        mainWindow->show();
        SessionEnd sessionEnd(*mainWindow);
        claim.serve(verbs, *mainWindow);
        result = QApplication::exec();
        claim.close();
        optionsWindow.reset();
        mainWindow.reset();
    }
    velmora::setErrorReporter(nullptr);
    return result;
}
