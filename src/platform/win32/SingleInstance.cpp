// One program per user session on Windows: the copy that owns a mutex named in the session's
// own namespace answers later starts through a message-only window of a class named after the
// application ID. A later start sends it a message, lets it take the foreground and ends.
//
// Owning the mutex, not its mere existence, says a copy runs: a later start keeps its handle
// open all along, so a copy that ends meanwhile leaves the mutex abandoned, and the later start
// then takes it and runs as the first copy instead of running beside a copy that starts later.
#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace velmora::platform {

namespace {

// Sent by a later start; the running copy answers with kAcknowledged and does the work after
// the answer, from its own message loop (a handler must not make calls to other processes or
// open a window inside a sent message).
constexpr UINT kActivate = WM_APP + 1;
constexpr UINT kComeForward = WM_APP + 2;
constexpr UINT kRunCommands = WM_APP + 3;
constexpr LRESULT kAcknowledged = 0x564D4C41;
// WM_COPYDATA's tags: a verb ("1" or "0" for a query, a line break, the verb's name) to the
// running copy, and its answer ("1" done or "0" failed, a line break, the text; or "-" when the
// copy will not answer) back to the later start's own window.
constexpr ULONG_PTR kCommandData = 0x564D4331;
constexpr ULONG_PTR kAnswerData = 0x564D4132;
// How long the running copy waits for a later start to take its answer.
constexpr UINT kAnswerDeliveryMs = 5000;

std::string payloadOf(const COPYDATASTRUCT& data)
{
    return data.lpData && data.cbData ? std::string(static_cast<const char*>(data.lpData), data.cbData) : std::string();
}

bool sendCopyData(HWND to, HWND from, ULONG_PTR tag, const std::string& text, UINT timeoutMs, DWORD_PTR& result)
{
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    return SendMessageTimeoutA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, timeoutMs, &result) != 0;
}

ULONGLONG remainingUntil(ULONGLONG deadline)
{
    const ULONGLONG now = GetTickCount64();
    return now < deadline ? deadline - now : 0;
}

// A later start's own message-only window, which the running copy's answer reaches.
class AnswerWindow {
public:
    explicit AnswerWindow(const std::string& className) : m_className(className)
    {
        WNDCLASSEXA info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &AnswerWindow::windowProc;
        info.hInstance = GetModuleHandleA(nullptr);
        info.lpszClassName = m_className.c_str();
        m_class = RegisterClassExA(&info);
        if (m_class || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
            m_window = CreateWindowExA(0, m_className.c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleA(nullptr), this);
    }
    ~AnswerWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
        if (m_class)
            UnregisterClassA(m_className.c_str(), GetModuleHandleA(nullptr));
    }
    AnswerWindow(const AnswerWindow&) = delete;
    AnswerWindow& operator=(const AnswerWindow&) = delete;

    HWND handle() const { return m_window; }

    // Runs this thread's messages until the answer came, `running` went away or refused, or the
    // deadline passed.
    std::optional<Answer> wait(HWND running, ULONGLONG deadline)
    {
        while (!m_answer && !m_refused) {
            const ULONGLONG left = remainingUntil(deadline);
            if (left == 0 || !IsWindow(running))
                break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left < 50 ? left : 50), QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        return m_answer;
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<AnswerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (data && data->dwData == kAnswerData && !self->m_answer) {
                const std::string text = payloadOf(*data);
                if (text == "-") {
                    self->m_refused = true;
                    return kAcknowledged;
                }
                Answer answer;
                answer.done = text.compare(0, 1, "1") == 0;
                answer.text = text.size() > 2 ? text.substr(2) : std::string();
                self->m_answer = std::move(answer);
                return kAcknowledged;
            }
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    std::string m_className;
    ATOM m_class = 0;
    HWND m_window = nullptr;
    std::optional<Answer> m_answer;
    bool m_refused = false;
};

// The answer a later start waits for, sent once: by the program, or, when the program drops the
// verb unanswered (it ended first), as a refusal.
class PendingAnswer {
public:
    PendingAnswer(HWND from, HWND to) : m_from(from), m_to(to) {}
    ~PendingAnswer()
    {
        if (!m_sent)
            send("-");
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void answer(const Answer& answer)
    {
        if (!m_sent)
            send((answer.done ? "1\n" : "0\n") + answer.text);
    }

private:
    void send(const std::string& text)
    {
        m_sent = true;
        DWORD_PTR ignored = 0;
        sendCopyData(m_to, m_from, kAnswerData, text, kAnswerDeliveryMs, ignored);
    }

    HWND m_from;
    HWND m_to;
    bool m_sent = false;
};

} // namespace

struct SingleInstance::Impl {
    struct Queued {
        Command command;
        HWND replyTo = nullptr;
    };

    std::string applicationId;
    HANDLE mutex = nullptr;
    bool owner = false;
    HWND window = nullptr;
    ATOM windowClass = 0;
    ActivationHandler handler;
    bool pending = false;
    CommandHandler commandHandler;
    std::deque<Queued> commands;

    ~Impl()
    {
        if (window)
            DestroyWindow(window);
        if (windowClass)
            UnregisterClassA(className().c_str(), GetModuleHandleA(nullptr));
        if (owner)
            ReleaseMutex(mutex);
        if (mutex)
            CloseHandle(mutex);
    }

    std::string className() const { return applicationId + ".Instance"; }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcA(window, message, wParam, lParam);
        switch (message) {
        case kActivate:
            PostMessageA(window, kComeForward, 0, 0);
            return kAcknowledged;
        case kComeForward:
            if (self->handler)
                self->handler(ActivationRequest{}, {});
            else
                self->pending = true;
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (!data || data->dwData != kCommandData)
                break;
            const std::string text = payloadOf(*data);
            if (text.size() < 2 || text[1] != '\n')
                return 0;
            Queued queued;
            queued.command.query = text[0] == '1';
            queued.command.action = text.substr(2);
            queued.replyTo = reinterpret_cast<HWND>(wParam);
            self->commands.push_back(std::move(queued));
            PostMessageA(window, kRunCommands, 0, 0);
            return kAcknowledged;
        }
        case kRunCommands:
            self->runCommands();
            return 0;
        default:
            break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void runCommands()
    {
        while (commandHandler && !commands.empty()) {
            Queued queued = std::move(commands.front());
            commands.pop_front();
            auto pending = std::make_shared<PendingAnswer>(window, queued.replyTo);
            commandHandler(queued.command, [pending](const Answer& answer) { pending->answer(answer); });
        }
    }

    bool serve()
    {
        WNDCLASSEXA windowClassInfo{};
        windowClassInfo.cbSize = sizeof windowClassInfo;
        windowClassInfo.lpfnWndProc = &Impl::windowProc;
        windowClassInfo.hInstance = GetModuleHandleA(nullptr);
        const std::string name = className();
        windowClassInfo.lpszClassName = name.c_str();
        windowClass = RegisterClassExA(&windowClassInfo);
        // Another claim in this process may have registered the class already (and still use it).
        if (!windowClass && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        window =
            CreateWindowExA(0, name.c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), this);
        return window != nullptr;
    }

    bool openMutex()
    {
        // "Local\": the namespace of this logon session, so another user's copy is not seen.
        const std::string mutexName = "Local\\" + applicationId;
        mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
        return mutex != nullptr;
    }

    bool takeMutex()
    {
        const DWORD state = WaitForSingleObject(mutex, 0);
        owner = state == WAIT_OBJECT_0 || state == WAIT_ABANDONED;
        return owner;
    }

    // The running copy's window, looked for until the deadline: that copy may have taken the
    // mutex a moment ago and not made its window yet. Null when the mutex became this start's
    // (the copy ended) or the deadline passed.
    HWND findRunningCopy(ULONGLONG deadline)
    {
        const std::string name = className();
        for (;;) {
            if (takeMutex())
                return nullptr;
            for (HWND found = FindWindowExA(HWND_MESSAGE, nullptr, name.c_str(), nullptr); found;
                 found = FindWindowExA(HWND_MESSAGE, found, name.c_str(), nullptr)) {
                if (threadAlive(found))
                    return found;
            }
            if (remainingUntil(deadline) == 0)
                return nullptr;
            Sleep(20);
        }
    }

    // Whether the thread that made a window still runs: a window can outlive a copy's thread
    // for a moment after the copy ended.
    static bool threadAlive(HWND window)
    {
        const DWORD threadId = GetWindowThreadProcessId(window, nullptr);
        HANDLE thread = threadId ? OpenThread(SYNCHRONIZE, FALSE, threadId) : nullptr;
        if (!thread)
            return false;
        const bool alive = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
        CloseHandle(thread);
        return alive;
    }

    enum class HandOver { Answered, Gone, Silent };

    // This start is what the user just did, so it may take the foreground; it passes that on.
    static void passForeground(HWND running)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId(running, &processId);
        if (processId)
            AllowSetForegroundWindow(processId);
    }

    HandOver activate(HWND running, ULONGLONG deadline)
    {
        passForeground(running);
        const ULONGLONG left = remainingUntil(deadline);
        DWORD_PTR answer = 0;
        const bool sent = SendMessageTimeoutA(running, kActivate, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                                              UINT(left ? left : 1), &answer) != 0;
        if (sent && LRESULT(answer) == kAcknowledged)
            return HandOver::Answered;
        return IsWindow(running) ? HandOver::Silent : HandOver::Gone;
    }

    HandOver hand(HWND running, const Command& command, Answer& answer, ULONGLONG deadline)
    {
        AnswerWindow answers(applicationId + ".Answer");
        if (!answers.handle())
            return HandOver::Silent;
        passForeground(running);
        const ULONGLONG left = remainingUntil(deadline);
        DWORD_PTR acknowledged = 0;
        const std::string text = (command.query ? "1\n" : "0\n") + command.action;
        if (!sendCopyData(running, answers.handle(), kCommandData, text, UINT(left ? left : 1), acknowledged) ||
            LRESULT(acknowledged) != kAcknowledged)
            return IsWindow(running) ? HandOver::Silent : HandOver::Gone;
        const std::optional<Answer> got = answers.wait(running, GetTickCount64() + kCommandDeadlineMs);
        if (!got)
            return HandOver::Silent;
        answer = *got;
        return HandOver::Answered;
    }

    // Claims the session or hands over with `handOver`; a copy that ends in between leaves the
    // mutex to this start, which then takes it (twice at most, as a copy may start and end in
    // the meantime too).
    template <class HandOverFunction> Role claim(int timeoutMs, bool mayClaim, HandOverFunction&& handOver)
    {
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs > 0 ? timeoutMs : 0);
        if (!openMutex())
            return mayClaim ? Role::First : Role::NotRunning; // nothing to meet on: run as always
        for (int attempt = 0; attempt < 3; ++attempt) {
            HWND running = findRunningCopy(deadline);
            if (owner) {
                if (!mayClaim) {
                    ReleaseMutex(mutex);
                    owner = false;
                    return Role::NotRunning;
                }
                // Without its window this copy still holds the session; a later start then
                // waits for an answer in vain and runs on its own.
                serve();
                return Role::First;
            }
            if (!running)
                return Role::Unanswered;
            switch (handOver(running, deadline)) {
            case HandOver::Answered:
                return Role::HandedOver;
            case HandOver::Silent:
                return Role::Unanswered;
            case HandOver::Gone:
                break;
            }
        }
        return Role::Unanswered;
    }
};

SingleInstance::SingleInstance(std::string applicationId) : m_impl(std::make_unique<Impl>())
{
    m_impl->applicationId = std::move(applicationId);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const ActivationRequest&, int timeoutMs)
{
    Impl& d = *m_impl;
    return d.claim(timeoutMs, true, [&](HWND running, ULONGLONG deadline) { return d.activate(running, deadline); });
}

SingleInstance::Role SingleInstance::claim(const Command& command, Answer& answer, int timeoutMs)
{
    Impl& d = *m_impl;
    return d.claim(timeoutMs, true,
                   [&](HWND running, ULONGLONG deadline) { return d.hand(running, command, answer, deadline); });
}

SingleInstance::Role SingleInstance::send(const Command& command, Answer& answer, int timeoutMs)
{
    Impl& d = *m_impl;
    return d.claim(timeoutMs, false,
                   [&](HWND running, ULONGLONG deadline) { return d.hand(running, command, answer, deadline); });
}

void SingleInstance::setActivationHandler(ActivationHandler handler)
{
    m_impl->handler = std::move(handler);
    if (m_impl->handler && m_impl->pending) {
        m_impl->pending = false;
        m_impl->handler(ActivationRequest{}, {});
    }
}

void SingleInstance::setCommandHandler(CommandHandler handler)
{
    m_impl->commandHandler = std::move(handler);
    m_impl->runCommands();
}

ActivationRequest launchActivationRequest()
{
    // Windows passes the right to the foreground, not a token (AllowSetForegroundWindow).
    return {};
}

void prepareWindowActivation(WindowSystem, std::uintptr_t, const ActivationRequest&)
{
}

void attachStartingConsole()
{
    // Redirected output (a pipe, a file, Wine's terminal) is used as it is; only where there is
    // none does the program borrow the console of the command prompt that started it.
    const auto usable = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
    };
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool err = usable(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace velmora::platform
