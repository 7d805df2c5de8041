#include "app/Claim.h"

#include "app/Unit1_Wallpaper.h"
#include "app/WindowVerbs.h"
#include "common/Dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <string>
#include <utility>

namespace {

using velmora::app::Verb;
using velmora::app::WhenNotRunning;
using velmora::platform::ActivationRequest;
using velmora::platform::Answer;
using velmora::platform::Command;
using velmora::platform::SingleInstance;

// How long a program the bus started waits for the request it was started for.
constexpr int kBusRequestWaitMs = 5000;
// How long a later start waits for the running copy's window to come forward. A copy busy with a
// large picture takes seconds; one that takes longer is left alone, and this start runs on its own.
constexpr int kActivationDeadlineMs = 10000;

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

Command commandOf(const Verb& verb)
{
    return {std::string(verb.name), verb.printsOutput, velmora::platform::launchActivationRequest()};
}

} // namespace

Claim::Claim(const char* applicationId, const velmora::app::Invocation& invocation)
    : m_invocation(invocation), m_instance(std::make_unique<SingleInstance>(applicationId))
{
}

Claim::~Claim()
{
    close();
}

void Claim::close()
{
    m_stage = Stage::Ended;
    m_verbs = nullptr;
    m_window = nullptr;
    if (!m_instance)
        return;
    // Nothing reaches this object after; the name goes back, and only then are the requests
    // still here, and those still in Qt's queue for this object, dropped.
    m_instance->setCommandHandler(nullptr);
    m_instance->setActivationHandler(nullptr);
    m_instance.reset();
    m_requests.clear();
    if (QCoreApplication::instance())
        QCoreApplication::removePostedEvents(this);
}

std::optional<int> Claim::handOverOrClaim()
{
    // A later start hands over to the running copy and ends at once: it reads and writes no
    // setting, so the copy the user works with keeps the only say over them.
    const Verb* verb = m_invocation.verb;
    Answer answer;
    if (verb && verb->whenNotRunning == WhenNotRunning::Refuse) {
        switch (m_instance->send(commandOf(*verb), answer)) {
        case SingleInstance::Role::HandedOver:
            return printAnswer(answer);
        case SingleInstance::Role::Unanswered:
            return printAnswer({false, velmora::app::kNotAnswering});
        default:
            return printAnswer({false, velmora::app::kNotRunning});
        }
    }
    const SingleInstance::Role role =
        verb ? m_instance->claim(commandOf(*verb), answer)
             : m_instance->claim(velmora::platform::launchActivationRequest(), kActivationDeadlineMs);
    if (role == SingleInstance::Role::HandedOver)
        return verb ? printAnswer(answer) : 0;
    // A verb never opens a second window beside a copy that does not answer.
    if (verb && role == SingleInstance::Role::Unanswered)
        return printAnswer({false, velmora::app::kNotAnswering});
    return std::nullopt;
}

void Claim::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    // Requests come on the bus's thread (Linux) or in the window procedure (Windows); either
    // way they go on through Qt's own event loop, whichever dispatcher it runs, in order.
    const auto pass = [this](Request request) {
        QMetaObject::invokeMethod(
            this, [this, request]() mutable { arrive(std::move(request)); }, Qt::QueuedConnection);
    };
    m_instance->setCommandHandler([pass](const Command& command, SingleInstance::Reply reply) {
        pass({command, command.activation, std::move(reply)});
    });
    m_instance->setActivationHandler([pass](const ActivationRequest& request, SingleInstance::Reply reply) {
        pass({std::nullopt, request, std::move(reply)});
    });
}

bool Claim::windowWanted()
{
    if (!m_invocation.busService)
        return true;
    listen();
    if (m_requests.empty()) {
        QEventLoop waiting;
        m_waiting = &waiting;
        QTimer::singleShot(kBusRequestWaitMs, &waiting, &QEventLoop::quit);
        waiting.exec();
        m_waiting = nullptr;
    }
    return !m_requests.empty();
}

void Claim::serve(velmora::app::VerbTarget& verbs, TForm1& window)
{
    m_verbs = &verbs;
    m_window = &window;
    m_stage = Stage::Serving;
    // Started to carry out a verb: it comes first, and what it prints goes to this program's own
    // output.
    if (const Verb* verb = m_invocation.verb) {
        m_requests.push_front({commandOf(*verb), velmora::platform::launchActivationRequest(),
                               [](const Answer& answer) { printAnswer(answer); }});
    }
    listen();
    // From the event loop, once the window is up.
    QMetaObject::invokeMethod(
        this, [this] { runWaiting(); }, Qt::QueuedConnection);
}

void Claim::arrive(Request request)
{
    if (velmora::platform::pastDeadline(request.activation)) {
        if (request.reply)
            request.reply({false, velmora::platform::kTooLate});
        return;
    }
    if (m_stage == Stage::Before && m_requests.empty() && request.command) {
        // Only the bus's start listens before its window: a verb that wants a running copy
        // (Stop Auto Change, Quit, a status) finds none, unless a request for the window came
        // first, which it then follows.
        const Verb* verb = velmora::app::findVerb(request.command->action);
        if (!verb || verb->whenNotRunning == WhenNotRunning::Refuse) {
            run(request);
            return;
        }
    }
    m_requests.push_back(std::move(request));
    if (m_waiting)
        m_waiting->quit();
    if (m_stage == Stage::Serving)
        runWaiting();
}

void Claim::runWaiting()
{
    // A request may open a box with a loop of its own, in which the next ones arrive: each is
    // taken from the front all the same, so their order holds.
    while (m_stage == Stage::Serving && !m_requests.empty()) {
        Request request = std::move(m_requests.front());
        m_requests.pop_front();
        run(request);
    }
}

void Claim::run(Request& request)
{
    const auto answer = [&request](const Answer& given) {
        if (request.reply)
            request.reply(given);
    };
    if (velmora::platform::pastDeadline(request.activation)) {
        answer({false, velmora::platform::kTooLate});
        return;
    }
    if (!request.command) {
        TForm1* window = m_window;
        velmora::dispatch([&] { window->BringToFront(request.activation); });
        answer({true, {}});
        return;
    }
    const Verb* verb = velmora::app::findVerb(request.command->action);
    if (!verb) {
        answer({false, "Velmora has no action '" + request.command->action + "'."});
        return;
    }
    if (m_stage != Stage::Serving) {
        answer({false, velmora::app::kNotRunning});
        return;
    }
    velmora::app::VerbCall call{request.activation.startupId, request.activation.activationToken, {}};
    bool ended = false;
    velmora::app::runVerb(*m_verbs, *verb, call, [&](bool done, const std::string& text) {
        ended = done && verb->handler == &velmora::app::VerbTarget::quit;
        answer({done, text});
    });
    // What came after a Quit is not for this copy: it is dropped with the claim, and its callers
    // start a new one or hear that none runs.
    if (ended)
        m_stage = Stage::Ended;
}
