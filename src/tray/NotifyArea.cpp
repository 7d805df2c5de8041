#include "tray/NotifyArea.h"

#include "tray/NotifyAreaInternal.h"

#include "common/Dispatch.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

// Outside any namespace, as the resource initialiser requires.
static void initTrayResources()
{
    Q_INIT_RESOURCE(tray);
}

namespace velmora::tray {

namespace {

struct CommonState {
    std::optional<bool> availableOverride;
    bool applicationWindowShown = true;
};

CommonState& common()
{
    static CommonState s;
    return s;
}

// Each window's handler of the messages posted to it, registered by the window itself; a window
// without one receives nothing, as a window procedure that ignores a message would.
std::unordered_map<const QWidget*, WindowMessageHandler>& handlers()
{
    static std::unordered_map<const QWidget*, WindowMessageHandler> h;
    return h;
}

void sendToWindow(QWidget* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const auto it = handlers().find(window);
    if (it != handlers().end())
        it->second(message, wParam, lParam);
}

} // namespace

void postToWindow(std::uint32_t hWnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    QWidget* window = windowOf(hWnd);
    if (!window)
        return;
    // Queued: the handler runs from the event loop, after whatever delivered the message has
    // returned, as a message posted by the shell would.
    QPointer<QWidget> guard(window);
    QMetaObject::invokeMethod(
        window,
        [guard, message, wParam, lParam] {
            if (guard)
                velmora::dispatch([&] { sendToWindow(guard.data(), message, wParam, lParam); });
        },
        Qt::QueuedConnection);
}

void setWindowMessageHandler(QWidget* window, WindowMessageHandler handler)
{
    if (!handlers().contains(window))
        QObject::connect(window, &QObject::destroyed, [window] { handlers().erase(window); });
    handlers()[window] = std::move(handler);
}

std::optional<bool> forcedNotifyAreaAvailable()
{
    return common().availableOverride;
}

QIcon mainIcon()
{
    static const std::uint32_t handle = [] {
        initTrayResources();
        return handleOfIcon(QIcon(QStringLiteral(":/velmora/tray/mainicon.png")));
    }();
    return iconOf(handle);
}

std::uint32_t mainIconHandle()
{
    return handleOfIcon(mainIcon());
}

void installNotifyArea()
{
    QApplication::setWindowIcon(mainIcon());
    installNotifyAreaBackend();
    setShellNotifyIcon(&notifyIcon);
}

void overrideNotifyAreaAvailable(std::optional<bool> available)
{
    common().availableOverride = available;
}

void showApplicationWindow(int command)
{
    if (command == SW_HIDE)
        common().applicationWindowShown = false;
    else if (command == SW_RESTORE)
        common().applicationWindowShown = true;
}

bool applicationWindowShown()
{
    return common().applicationWindowShown;
}

} // namespace velmora::tray
