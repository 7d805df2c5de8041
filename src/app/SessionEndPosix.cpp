// Signals arrive through the platform layer's pipe, watched by the event loop; the X session
// manager's requests through the toolkit's session management.
#include "app/SessionEnd.h"

#include "platform/platform.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

void SessionEnd::watchTheSystem()
{
    const int endSignals = velmora::platform::catchEndSignals();
    if (endSignals >= 0) {
        auto* notifier = new QSocketNotifier(endSignals, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            notifier->setEnabled(false);
            end();
        });
    }
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // The program starts at logon through its own entry when the user asks for it; a session that
        // restarted it too would start it twice, with arguments it does not take.
        manager.setRestartHint(QSessionManager::RestartNever);
        saveForTheEnd();
    });
    connect(application, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
}
