#include "tray/NotifyArea.h"

#include "tray/NotifyAreaInternal.h"

#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"

#include <QApplication>
#include <QPointer>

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

// Delivers a window message the way the window's own message handlers would receive it.
// The main window handles WM_USER, the notification icon's callback; nothing else has a
// handler, so other messages go nowhere.
void sendToWindow(QWidget* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (auto* form = qobject_cast<TForm1*>(window); form && message == WM_USER)
        form->WMTrayIcon(wParam, lParam);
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
