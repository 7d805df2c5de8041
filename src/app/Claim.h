#pragma once

#include "app/CommandLine.h"
#include "platform/platform.h"

#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class QEventLoop;
class TForm1;

// The program's claim on the user's session and the one way requests come in from outside: a
// later start's, a verb's, the launcher's. Each request is carried out on the GUI thread through
// Qt's own event loop, once, in the order it arrived, and answered only then; one whose caller
// stopped waiting is refused instead of carried out late.
class Claim final : public QObject {
    Q_OBJECT
public:
    // `invocation` outlives the claim.
    Claim(const char* applicationId, const velmora::app::Invocation& invocation);
    ~Claim() override;

    // Before the toolkit starts: hands this start to the running copy, or claims the session for
    // this one. The exit status when this process ends now, having printed what it has to say.
    std::optional<int> handOverOrClaim();

    // Started by the session bus for a request: waits a moment for the requests that brought it,
    // answering those that need no window ("Velmora is not running."). True when one of them wants
    // the window; false when none came, and the program ends without showing anything. Any other
    // start wants its window.
    bool windowWanted();

    // From now on requests run on `verbs` and `window`: this start's own verb first, then those
    // that came meanwhile, in order.
    void serve(velmora::app::VerbTarget& verbs, TForm1& window);
    // Gives the session up, before the window and the toolkit go: the name is free again, then
    // every request not carried out is dropped, its caller told at once (and free to claim it).
    void close();

private:
    struct Request {
        std::optional<velmora::platform::Command> command; // none: come to the front
        velmora::platform::ActivationRequest activation;
        velmora::platform::SingleInstance::Reply reply;
    };

    void listen();
    void arrive(Request request);
    void runWaiting();
    void run(Request& request);

    enum class Stage {
        Before,  // no window yet
        Serving, // requests run as they come
        Ended,   // given up
    };

    const velmora::app::Invocation& m_invocation;
    Stage m_stage = Stage::Before;
    velmora::app::VerbTarget* m_verbs = nullptr;
    TForm1* m_window = nullptr;
    bool m_listening = false;
    QEventLoop* m_waiting = nullptr;
    std::deque<Request> m_requests;
    std::unique_ptr<velmora::platform::SingleInstance> m_instance;
};
