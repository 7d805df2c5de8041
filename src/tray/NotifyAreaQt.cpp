// The notification area over Qt's tray icon: the desktop's own tray (on X11, the system tray
// protocol; where a StatusNotifierItem watcher runs, as in Plasma, LXQt and waybar, that one).
#include "tray/NotifyArea.h"

#include "tray/NotifyAreaInternal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHash>
#include <QPointer>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <map>
#include <utility>

namespace velmora::tray {

namespace {

// The tables live as long as the process: handles handed out stay meaningful (a stale one
// finds nothing) and no Qt object outlives QApplication through them; icons shown are owned
// by their windows, not by these tables.
struct WindowTable {
    std::uint32_t next = 0x00010000;
    QHash<std::uint32_t, QPointer<QWidget>> byHandle;
    QHash<const QObject*, std::uint32_t> byWindow;
};

struct IconTable {
    std::uint32_t next = 0x00020000;
    QHash<std::uint32_t, QIcon> byHandle;
    QHash<qint64, std::uint32_t> byKey;
};

struct ShownIcon {
    QPointer<QSystemTrayIcon> icon;
    bool stranded = false; // its window heard that the area went
};

using IconKey = std::pair<std::uint32_t, std::uint32_t>; // hWnd, uID

struct NotifyState {
    WindowTable windows;
    IconTable icons;
    std::map<IconKey, ShownIcon> shown;
    // Qt says nothing when the tray goes away (a panel restarted, an applet removed): while
    // icons are shown the area is looked for every second.
    QTimer* watch = nullptr;
};

NotifyState& state()
{
    static auto* s = new NotifyState;
    return *s;
}

constexpr int kWatchIntervalMs = 1000;

void watchWhileIconsAreShown()
{
    NotifyState& s = state();
    if (!s.watch) {
        // It goes with the application, before the tables that outlive it.
        s.watch = new QTimer(qApp);
        s.watch->setInterval(kWatchIntervalMs);
        QObject::connect(s.watch, &QTimer::timeout, s.watch, [] { checkNotifyArea(); });
        QObject::connect(s.watch, &QObject::destroyed, [] { state().watch = nullptr; });
    }
    if (s.shown.empty())
        s.watch->stop();
    else if (!s.watch->isActive())
        s.watch->start();
}

std::optional<std::int32_t> mouseMessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONDOWN;
    case QSystemTrayIcon::MiddleClick:
        return WM_MBUTTONDOWN;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}

QString tipText(const TNotifyIconData& data)
{
    // The field need not hold its terminating NUL; never read past it.
    const std::size_t length = strnlen(data.szTip, sizeof data.szTip);
    return QString::fromLocal8Bit(data.szTip, static_cast<qsizetype>(length));
}

// A StatusNotifierItem host (Plasma's notification area, LXQt's and waybar's tray) activates an
// icon with one click and never reports a double click, which is what brings the window back
// from the system tray protocol's icon. Qt's tray icon speaks to such a host whenever its
// watcher runs.
bool statusNotifierHosted()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

bool addIcon(TNotifyIconData& data)
{
    if (data.cbSize != sizeof(TNotifyIconData))
        return false;
    QWidget* window = windowOf(data.hWnd);
    if (!window || !notifyAreaAvailable())
        return false;
    NotifyState& s = state();
    const IconKey key{data.hWnd, data.uID};
    if (auto it = s.shown.find(key); it != s.shown.end()) {
        if (it->second.icon)
            return false;
        s.shown.erase(it); // its window took it along
    }

    // Owned by the window: the icon goes when the window goes.
    auto* icon = new QSystemTrayIcon(window);
    ShownIcon entry;
    entry.icon = icon;
    if (data.uFlags & NIF_ICON)
        icon->setIcon(iconOf(data.hIcon));
    if (data.uFlags & NIF_TIP)
        icon->setToolTip(tipText(data));
    if (data.uFlags & NIF_MESSAGE) {
        const std::uint32_t hWnd = data.hWnd;
        const std::uint32_t uID = data.uID;
        const std::uint32_t message = data.uCallbackMessage;
        QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                         [hWnd, uID, message](QSystemTrayIcon::ActivationReason reason) {
                             const auto mouse = mouseMessageFor(reason);
                             if (!mouse)
                                 return;
                             postToWindow(hWnd, message, uID, *mouse);
                             // The host's activation is the double click of that protocol.
                             if (reason == QSystemTrayIcon::Trigger && statusNotifierHosted())
                                 postToWindow(hWnd, message, uID, WM_LBUTTONDBLCLK);
                         });
    }
    s.shown.emplace(key, std::move(entry));
    icon->show();
    watchWhileIconsAreShown();
    return true;
}

bool deleteIcon(const TNotifyIconData& data)
{
    NotifyState& s = state();
    const auto it = s.shown.find({data.hWnd, data.uID});
    if (it == s.shown.end())
        return false;
    QPointer<QSystemTrayIcon> icon = it->second.icon;
    s.shown.erase(it);
    watchWhileIconsAreShown();
    if (!icon)
        return false;
    icon->hide();
    // Later: the request may come from inside the icon's own signal.
    icon->deleteLater();
    return true;
}

} // namespace

std::uint32_t handleOf(QWidget* window)
{
    if (!window)
        return 0;
    WindowTable& t = state().windows;
    if (const auto it = t.byWindow.constFind(window); it != t.byWindow.constEnd())
        return it.value();
    const std::uint32_t handle = t.next;
    t.next += 2;
    t.byHandle.insert(handle, QPointer<QWidget>(window));
    t.byWindow.insert(window, handle);
    QObject::connect(window, &QObject::destroyed, [](QObject* gone) { state().windows.byWindow.remove(gone); });
    return handle;
}

QWidget* windowOf(std::uint32_t handle)
{
    const WindowTable& t = state().windows;
    const auto it = t.byHandle.constFind(handle);
    return it == t.byHandle.constEnd() ? nullptr : it.value().data();
}

std::uint32_t handleOfIcon(const QIcon& icon)
{
    if (icon.isNull())
        return 0;
    IconTable& t = state().icons;
    if (const auto it = t.byKey.constFind(icon.cacheKey()); it != t.byKey.constEnd())
        return it.value();
    const std::uint32_t handle = t.next;
    t.next += 2;
    t.byHandle.insert(handle, icon);
    t.byKey.insert(icon.cacheKey(), handle);
    return handle;
}

QIcon iconOf(std::uint32_t handle)
{
    return state().icons.byHandle.value(handle);
}

void installNotifyAreaBackend()
{
}

bool notifyIcon(std::uint32_t message, TNotifyIconData& data)
{
    switch (message) {
    case NIM_ADD:
        return addIcon(data);
    case NIM_DELETE:
        return deleteIcon(data);
    default:
        return false;
    }
}

void checkNotifyArea()
{
    const bool available = notifyAreaAvailable();
    for (auto& [key, entry] : state().shown) {
        if (!entry.icon)
            continue;
        if (available) {
            entry.stranded = false;
        } else if (!entry.stranded) {
            entry.stranded = true;
            postToWindow(key.first, WM_NOTIFYAREAGONE, key.second, 0);
        }
    }
}

bool notifyAreaAvailable()
{
    const std::optional<bool> forced = forcedNotifyAreaAvailable();
    return forced ? *forced : QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon* trayIconFor(std::uint32_t hWnd, std::uint32_t uID)
{
    const NotifyState& s = state();
    const auto it = s.shown.find({hWnd, uID});
    return it == s.shown.end() ? nullptr : it->second.icon.data();
}

int iconCount()
{
    int count = 0;
    for (const auto& [key, entry] : state().shown)
        count += entry.icon ? 1 : 0;
    return count;
}

} // namespace velmora::tray
