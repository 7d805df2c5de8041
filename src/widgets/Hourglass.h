#pragma once

#include <QGuiApplication>

namespace velmora::widgets {

// Shows the hourglass over the whole application for its lifetime; the cursor comes back also
// when the command ends with an error.
class HourglassGuard {
public:
    HourglassGuard() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassGuard() { QGuiApplication::restoreOverrideCursor(); }
    HourglassGuard(const HourglassGuard&) = delete;
    HourglassGuard& operator=(const HourglassGuard&) = delete;
};

} // namespace velmora::widgets
