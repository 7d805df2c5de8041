#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace velmora::widgets {

// A message-loop timer with the component rules the auto change relies on: assigning Enabled
// or Interval the value it already has leaves a running countdown alone; a real change stops
// the countdown and, when the timer is then enabled with a non-zero interval, starts a new,
// full one. (QTimer::setInterval restarts the countdown on every call, which would shift the
// cadence each time the same interval is applied again.)
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::uint32_t interval() const { return m_interval; }
    void setInterval(std::uint32_t milliseconds);

    // True while a countdown runs.
    bool isCounting() const { return m_timer.isActive(); }
    // Milliseconds left in the running countdown, -1 when none runs.
    int remainingTime() const { return m_timer.remainingTime(); }

signals:
    void timeout();

private:
    void restart();

    QTimer m_timer;
    bool m_enabled = true;
    std::uint32_t m_interval = 1000;
};

} // namespace velmora::widgets
