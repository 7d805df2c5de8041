/*
 * Wraps a QTimer so that the constructor and both setters go through restart(), the one place that
 * starts or stops the countdown; a new timer therefore runs at once with its default values.
 */
#include "widgets/Timer.h"

#include "common/Error.h"

#include <algorithm>
#include <climits>

namespace velmora::widgets {

Timer::Timer(QObject* parent) : QObject(parent)
{
    // Minute-long intervals must not drift by the few percent a coarse timer allows.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    restart();
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void Timer::setInterval(std::uint32_t milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    restart();
}

void Timer::restart()
{
    m_timer.stop();
    if (!m_enabled || m_interval == 0)
        return;
    // QTimer takes an int: 3000000000 would not fit, so it becomes 2147483647.
    const auto ms = static_cast<int>(std::min<std::uint32_t>(m_interval, INT_MAX));
    m_timer.start(ms);
    if (!m_timer.isActive())
        throw Error("Not enough timers available");
}

} // namespace velmora::widgets
