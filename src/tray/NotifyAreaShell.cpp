// The notification area of the Windows shell: the icon record goes to Shell_NotifyIconA with the
// real window and icon handles, and the shell's callback messages come back through Qt's native
// event filter to the window's handler.
#include "tray/NotifyArea.h"

#include "tray/NotifyAreaInternal.h"

#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <map>
#include <utility>

namespace velmora::tray {

namespace {

using IconKey = std::pair<std::uint32_t, std::uint32_t>; // hWnd, uID

struct NotifyState {
    // Icons made for the shell live as long as the process: a handle handed out stays valid.
    QHash<std::uint32_t, QIcon> iconsByHandle;
    QHash<qint64, std::uint32_t> handlesByIconKey;
    // What was shown, to route the shell's messages and to show it again after the shell
    // restarts.
    std::map<IconKey, TNotifyIconData> shown;
};

NotifyState& state()
{
    static auto* s = new NotifyState;
    return *s;
}

// The shell posts an icon's callback message to its window. Qt hands every message it takes
// from the queue to this filter first; those meant for a shown icon go to the window's handler.
class ShellMessageFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const platform::WindowMessage msg = platform::windowMessageOf(message);
        if (msg.message == platform::taskbarCreatedMessage()) {
            showAgain();
            return false; // every window may want to know
        }
        NotifyState& s = state();
        const auto it = s.shown.find({msg.hWnd, static_cast<std::uint32_t>(msg.wParam)});
        if (it == s.shown.end() || !(it->second.uFlags & NIF_MESSAGE) || it->second.uCallbackMessage != msg.message)
            return false;
        postToWindow(msg.hWnd, msg.message, msg.wParam, msg.lParam);
        return true;
    }

private:
    // A new taskbar knows none of the icons the old one showed.
    static void showAgain()
    {
        for (auto& [key, data] : state().shown)
            platform::shellNotifyIcon(NIM_ADD, data);
    }
};

} // namespace

std::uint32_t handleOf(QWidget* window)
{
    if (!window)
        return 0;
    // The shell sends its messages to the native window, which this creates if need be.
    return platform::recordedHandle(static_cast<std::uintptr_t>(window->winId()));
}

QWidget* windowOf(std::uint32_t handle)
{
    return handle ? QWidget::find(static_cast<WId>(platform::nativeHandle(handle))) : nullptr;
}

std::uint32_t handleOfIcon(const QIcon& icon)
{
    if (icon.isNull())
        return 0;
    NotifyState& s = state();
    if (const auto it = s.handlesByIconKey.constFind(icon.cacheKey()); it != s.handlesByIconKey.constEnd())
        return it.value();
    // The notification area shows small icons; the shell scales whatever it gets to that size,
    // so the picture is made at that size here, where the scaling is smooth.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int side = qRound(16 * ratio);
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    const std::uint32_t handle = platform::recordedHandle(reinterpret_cast<std::uintptr_t>(image.toHICON()));
    if (!handle)
        return 0;
    s.iconsByHandle.insert(handle, icon);
    s.handlesByIconKey.insert(icon.cacheKey(), handle);
    return handle;
}

QIcon iconOf(std::uint32_t handle)
{
    return state().iconsByHandle.value(handle);
}

void installNotifyAreaBackend()
{
    static ShellMessageFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

bool notifyIcon(std::uint32_t message, TNotifyIconData& data)
{
    NotifyState& s = state();
    const IconKey key{data.hWnd, data.uID};
    switch (message) {
    case NIM_ADD:
        if (!windowOf(data.hWnd) || !notifyAreaAvailable() || !platform::shellNotifyIcon(message, data))
            return false;
        s.shown[key] = data;
        return true;
    case NIM_DELETE:
        if (!platform::shellNotifyIcon(message, data))
            return false;
        s.shown.erase(key);
        return true;
    default:
        return false;
    }
}

bool notifyAreaAvailable()
{
    // The shell itself says whether it can show an icon, when asked to.
    return forcedNotifyAreaAvailable().value_or(true);
}

QSystemTrayIcon* trayIconFor(std::uint32_t, std::uint32_t)
{
    return nullptr; // the shell shows the icons, not Qt
}

int iconCount()
{
    return static_cast<int>(state().shown.size());
}

} // namespace velmora::tray
