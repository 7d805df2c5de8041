// Windows asks every top-level window whether the session may end (WM_QUERYENDSESSION, answered
// yes by the toolkit) and then tells it that it ends (WM_ENDSESSION). The process may be ended
// as soon as that message has been handled, so the settings are written while it is.
#include "app/SessionEnd.h"

#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

namespace {

class EndSessionFilter final : public QAbstractNativeEventFilter {
public:
    explicit EndSessionFilter(SessionEnd& owner) : m_owner(owner) {}
    ~EndSessionFilter() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "windows_generic_MSG" &&
            velmora::platform::isSessionEndMessage(velmora::platform::windowMessageOf(message)))
            m_owner.end();
        return false;
    }

private:
    SessionEnd& m_owner;
};

} // namespace

void SessionEnd::watchTheSystem()
{
    m_messages = std::make_unique<EndSessionFilter>(*this);
    QCoreApplication::instance()->installNativeEventFilter(m_messages.get());
}
