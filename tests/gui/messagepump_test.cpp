// The pump of long jobs on the GUI thread: whatever is pending after a step gets through then,
// whether it was posted on this thread or another, or is a timer that has come due.
#include "app/MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class Counter : public QObject {
public:
    int events = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++events;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

TEST(MessagePump, PendingMessagesGetThroughAtTheNextStep)
{
    // On Linux the cheap check is the point; without Qt's GLib dispatcher it would not run here.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_TRUE(dispatcher && dispatcher->inherits("QEventDispatcherGlib"));

    Counter counter;
    int fired = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(); // running before the job starts, as the program's timers are

    velmora::MessagePump pump;
    pump.pump();
    pump.pump(); // nothing pending: the step costs only the check

    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    pump.pump();
    EXPECT_EQ(counter.events, 1) << "an event posted on this thread";

    std::thread other([&] { QCoreApplication::postEvent(&counter, new QEvent(QEvent::User)); });
    other.join();
    pump.pump();
    EXPECT_EQ(counter.events, 2) << "an event posted from another thread";

    // Events handled during a step may post more; those go through at the following step.
    QMetaObject::invokeMethod(
        &counter, [&] { QCoreApplication::postEvent(&counter, new QEvent(QEvent::User)); }, Qt::QueuedConnection);
    pump.pump();
    pump.pump();
    EXPECT_EQ(counter.events, 3) << "an event posted while handling another";

    QElapsedTimer clock;
    clock.start();
    while (fired == 0 && clock.elapsed() < 5000) {
        pump.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fired, 1) << "a timer due during the job";
}
