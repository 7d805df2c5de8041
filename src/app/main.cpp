#include "app/CommandLine.h"
#include "app/SessionEnd.h"
#include "app/Unit1_Wallpaper.h"
#include "app/WindowVerbs.h"
#include "common/Dispatch.h"
#include "app/Unit2_Options.h"
#include "platform/platform.h"
#include "tray/NotifyArea.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using velmora::app::Invocation;
using velmora::app::Verb;
using velmora::platform::Answer;
using velmora::platform::SingleInstance;

// The AppStream ID (data/velmora.metainfo.xml.in), the name the program goes by in the session:
// its bus name, its launcher's file name and its window's application ID.
constexpr char kApplicationId[] = "io.github.velmora.Velmora";
// How long a program the bus started waits for the request it was started for.
constexpr int kBusRequestWaitMs = 5000;

void print(std::FILE* stream, const std::string& text)
{
    if (!text.empty()) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
    }
}

// The running copy's answer, printed as a program prints its own: the output, or the error.
int printAnswer(const Answer& answer)
{
    if (answer.done) {
        print(stdout, answer.text);
        return 0;
    }
    print(stderr, "velmora: " + answer.text + "\n");
    return 1;
}

velmora::platform::Command commandOf(const Verb& verb)
{
    return {std::string(verb.name), verb.printsOutput, velmora::platform::launchActivationRequest()};
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before anything of Qt exists: a Qt window program ends without a
    // display, and --help, --version and a wrong option need none.
    const Invocation invocation = velmora::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    const Verb* verb = invocation.verb;
    if (invocation.kind == Invocation::Kind::Exit || verb)
        velmora::platform::attachStartingConsole();
    if (invocation.kind == Invocation::Kind::Exit) {
        print(stdout, invocation.out);
        print(stderr, invocation.err);
        return invocation.exitCode;
    }

    // A later start hands over to the running copy and ends at once: it reads and writes no
    // setting, so the copy the user works with keeps the only say over them.
    SingleInstance instance(kApplicationId);
    Answer answer;
    if (verb && verb->whenNotRunning == velmora::app::WhenNotRunning::Refuse) {
        switch (instance.send(commandOf(*verb), answer)) {
        case SingleInstance::Role::HandedOver:
            return printAnswer(answer);
        case SingleInstance::Role::Unanswered:
            return printAnswer({false, velmora::app::kNotAnswering});
        default:
            return printAnswer({false, velmora::app::kNotRunning});
        }
    }
    const SingleInstance::Role role =
        verb ? instance.claim(commandOf(*verb), answer) : instance.claim(velmora::platform::launchActivationRequest());
    if (role == SingleInstance::Role::HandedOver)
        return verb ? printAnswer(answer) : 0;
    // A verb never opens a second window beside a copy that does not answer.
    if (verb && role == SingleInstance::Role::Unanswered)
        return printAnswer({false, velmora::app::kNotAnswering});

    // Qt sees no option of ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // Started by the session bus for a launcher's request: a verb that wants a running copy
    // (Stop Auto Change, Quit) finds none, and is refused before anything is read or shown.
    std::vector<std::pair<velmora::platform::Command, SingleInstance::Reply>> early;
    std::optional<velmora::platform::ActivationRequest> earlyActivation;
    if (invocation.busService) {
        QEventLoop waiting;
        instance.setActivationHandler([&](const velmora::platform::ActivationRequest& request) {
            earlyActivation = request;
            waiting.quit();
        });
        instance.setCommandHandler([&](const velmora::platform::Command& command, SingleInstance::Reply reply) {
            early.emplace_back(command, std::move(reply));
            waiting.quit();
        });
        QTimer::singleShot(kBusRequestWaitMs, &waiting, &QEventLoop::quit);
        waiting.exec();
        instance.setCommandHandler(nullptr);
        instance.setActivationHandler(nullptr);
        const Verb* asked = early.empty() ? nullptr : velmora::app::findVerb(early.front().first.action);
        if (asked && asked->whenNotRunning == velmora::app::WhenNotRunning::Refuse) {
            for (auto& [command, reply] : early)
                reply({false, velmora::app::kNotRunning});
            return 0;
        }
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

    int result = 0;
    {
        auto mainWindow = std::make_unique<TForm1>();
        auto optionsWindow = std::make_unique<TForm2>();
        WindowVerbs verbs(*mainWindow);
        mainWindow->show();
        TForm1* window = mainWindow.get();
        // The hand-over arrives inside the platform's own callback (on Windows, a window procedure):
        // it runs from the event loop, through the dispatcher, so nothing unwinds through C frames.
        instance.setActivationHandler([window](const velmora::platform::ActivationRequest& request) {
            QMetaObject::invokeMethod(
                window, [window, request] { velmora::dispatch([&] { window->BringToFront(request); }); },
                Qt::QueuedConnection);
        });
        // Verbs run from the event loop, after whatever handed them over has returned.
        const auto handleCommand = [window, &verbs](const velmora::platform::Command& command,
                                                    SingleInstance::Reply reply) {
            QMetaObject::invokeMethod(
                window,
                [&verbs, command, reply = std::move(reply)] {
                    const Verb* asked = velmora::app::findVerb(command.action);
                    if (!asked) {
                        reply({false, "Velmora has no action '" + command.action + "'."});
                        return;
                    }
                    velmora::app::VerbCall call{command.activation.startupId, command.activation.activationToken, {}};
                    velmora::app::runVerb(verbs, *asked, call, [&reply](bool done, const std::string& text) {
                        reply({done, text});
                    });
                },
                Qt::QueuedConnection);
        };
        instance.setCommandHandler(handleCommand);
        for (auto& [command, reply] : early)
            handleCommand(command, std::move(reply));
        if (earlyActivation)
            window->BringToFront(*earlyActivation);
        SessionEnd sessionEnd(*mainWindow);
        // Started to carry out a verb: it runs once the window is up; what it prints goes to this
        // program's own output.
        if (verb) {
            QMetaObject::invokeMethod(
                window,
                [&verbs, verb] {
                    const velmora::platform::ActivationRequest request = velmora::platform::launchActivationRequest();
                    velmora::app::VerbCall call{request.startupId, request.activationToken, {}};
                    velmora::app::runVerb(verbs, *verb, call, [](bool done, const std::string& text) {
                        printAnswer({done, text});
                    });
                },
                Qt::QueuedConnection);
        }
        result = QApplication::exec();
        instance.setCommandHandler(nullptr);
        instance.setActivationHandler(nullptr);
        optionsWindow.reset();
        mainWindow.reset();
    }
    velmora::setErrorReporter(nullptr);
    return result;
}
