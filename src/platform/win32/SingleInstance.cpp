// One program per user session on Windows: a mutex named in the session's own namespace says a
// copy runs; that copy keeps a message-only window of a class named after the application ID,
// and a later start sends it a message, lets it take the foreground and ends.
#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <optional>
#include <utility>

namespace velmora::platform {

namespace {

// Sent by a later start; the running copy answers with kAcknowledged and comes forward after
// the answer, from its own message loop (a handler must not make calls to other processes
// inside a sent message).
constexpr UINT kActivate = WM_APP + 1;
constexpr UINT kComeForward = WM_APP + 2;
constexpr LRESULT kAcknowledged = 0x564D4C41;

} // namespace

struct SingleInstance::Impl {
    std::string applicationId;
    HANDLE mutex = nullptr;
    HWND window = nullptr;
    ATOM windowClass = 0;
    ActivationHandler handler;
    bool pending = false;

    ~Impl()
    {
        if (window)
            DestroyWindow(window);
        if (windowClass)
            UnregisterClassA(className().c_str(), GetModuleHandleA(nullptr));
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
        if (self && message == kActivate) {
            PostMessageA(window, kComeForward, 0, 0);
            return kAcknowledged;
        }
        if (self && message == kComeForward) {
            if (self->handler)
                self->handler(ActivationRequest{});
            else
                self->pending = true;
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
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
        if (!windowClass)
            return false;
        window =
            CreateWindowExA(0, name.c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), this);
        return window != nullptr;
    }

    // The running copy's window, looked for until the deadline: that copy may have taken the
    // mutex a moment ago and not made its window yet.
    HWND findRunningCopy(ULONGLONG deadline) const
    {
        const std::string name = className();
        for (;;) {
            if (HWND found = FindWindowExA(HWND_MESSAGE, nullptr, name.c_str(), nullptr))
                return found;
            if (GetTickCount64() >= deadline)
                return nullptr;
            Sleep(20);
        }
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
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs > 0 ? timeoutMs : 0);
    // "Local\": the namespace of this logon session, so another user's copy is not seen.
    const std::string mutexName = "Local\\" + d.applicationId;
    d.mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    if (!d.mutex)
        return Role::First; // nothing to meet on: run as always
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        // Without its window this copy still holds the session; a later start then waits for
        // an answer in vain and runs on its own.
        d.serve();
        return Role::First;
    }

    CloseHandle(d.mutex);
    d.mutex = nullptr;
    HWND running = d.findRunningCopy(deadline);
    if (!running)
        return Role::Unanswered;
    // This start is what the user just did, so it may take the foreground; it passes that on.
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    if (processId)
        AllowSetForegroundWindow(processId);
    const ULONGLONG now = GetTickCount64();
    const UINT remaining = now < deadline ? UINT(deadline - now) : 1;
    DWORD_PTR answer = 0;
    const LRESULT sent =
        SendMessageTimeoutA(running, kActivate, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, remaining, &answer);
    return sent && LRESULT(answer) == kAcknowledged ? Role::HandedOver : Role::Unanswered;
}

void SingleInstance::setActivationHandler(ActivationHandler handler)
{
    m_impl->handler = std::move(handler);
    if (m_impl->handler && m_impl->pending) {
        m_impl->pending = false;
        m_impl->handler(ActivationRequest{});
    }
}

ActivationRequest launchActivationRequest()
{
    // Windows passes the right to the foreground, not a token (AllowSetForegroundWindow).
    return {};
}

void prepareWindowActivation(WindowSystem, std::uintptr_t, const ActivationRequest&)
{
}

} // namespace velmora::platform
