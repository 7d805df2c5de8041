/*
 * Shows an error in a modal box over the active window, or collects it in a list while an
 * ErrorRecorder is installed.
 */
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace velmora::widgets {

void QtErrorBox::showError(const std::string& text)
{
    QWidget* parent = QApplication::activeWindow();
    if (parent && !parent->isVisible())
        parent = nullptr;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora"), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::Ok, parent);
    box.exec();
}

ErrorRecorder::ErrorRecorder() : m_previous(setErrorReporter(this))
{
}

ErrorRecorder::~ErrorRecorder()
{
    // Nested recorders must end in reverse order, as each puts back the one it found.
    setErrorReporter(m_previous);
}

void ErrorRecorder::showError(const std::string& text)
{
    messages.push_back(text);
}

} // namespace velmora::widgets
