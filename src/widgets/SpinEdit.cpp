/*
 * Turns a line edit into a bounded integer box. Buttons and arrow keys go through stepUp() and
 * stepDown() to setValue(), which clamps and writes the text; each text change is then reported to
 * accessibility clients. Typed characters are filtered one key at a time, but pasted text is not,
 * so value() has to cope with text that is no number.
 */
#include "widgets/SpinEdit.h"

#include "common/Numbers.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

namespace velmora::widgets {

namespace {
constexpr int kButtonWidth = 15;

// A line edit reads as a plain text field to a screen reader; this control is a spin button with
// a value and its bounds, and says so. The text stays readable and editable through the line
// edit's own interface.
class SpinEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(SpinEdit* edit) : QAccessibleWidget(edit, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The second base lies at its own address inside the object, so the cast must come before
        // the conversion to void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        return s;
    }

    QVariant currentValue() const override { return edit()->value(); }
    // Reading 64 bits leaves the clamping to setValue(); a variant that holds no number gives 0,
    // which becomes 1 in the range 1 to 1000.
    void setCurrentValue(const QVariant& value) override { edit()->setValue(value.toLongLong()); }
    QVariant maximumValue() const override { return edit()->maxValue(); }
    QVariant minimumValue() const override { return edit()->minValue(); }
    QVariant minimumStepSize() const override { return edit()->increment(); }

private:
    SpinEdit* edit() const { return static_cast<SpinEdit*>(widget()); }
};

QAccessibleInterface* spinEditAccessible(const QString& className, QObject* object)
{
    // This check is what makes the static_cast in edit() valid. A null result lets Qt go on to
    // other factories.
    if (className == QLatin1String(SpinEdit::staticMetaObject.className()) && object && object->isWidgetType())
        return new SpinEditAccessible(static_cast<SpinEdit*>(object));
    return nullptr;
}
} // namespace

SpinEdit::SpinEdit(QWidget* parent) : QLineEdit(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    // A static local, so the factory is installed once, when the first box is built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(spinEditAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        // Without focus on the buttons, a click leaves it in the text and does not trigger the
        // clamping in focusOutEvent().
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
    }
    m_up->setAccessibleName(QStringLiteral("Up"));
    m_down->setAccessibleName(QStringLiteral("Down"));
    connect(m_up, &QToolButton::clicked, this, &SpinEdit::stepUp);
    connect(m_down, &QToolButton::clicked, this, &SpinEdit::stepDown);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, value());
            QAccessible::updateAccessibility(&event);
        }
    });
    setTextMargins(0, 0, kButtonWidth, 0);
    setText(QStringLiteral("0"));
}

// Leaves the text alone: a number now out of range stays until the next setValue() or
// commitOnExit(). The minimum must not exceed the maximum, as std::clamp requires.
void SpinEdit::setRange(std::int32_t minimum, std::int32_t maximum)
{
    m_min = minimum;
    m_max = maximum;
}

std::int32_t SpinEdit::clampValue(std::int64_t value) const
{
    // Equal bounds mean no range: with 0 and 0, 5000 stays 5000 and only the 32-bit limits apply.
    if (m_max == m_min)
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, m_min, m_max));
}

std::int32_t SpinEdit::value() const
{
    // Kept in a local because the string_view points into its bytes.
    const QByteArray bytes = text().toLatin1();
    return parseInteger32(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))).value_or(m_min);
}

void SpinEdit::setValue(std::int64_t value)
{
    setText(QString::number(clampValue(value)));
}

// Steps are taken in 64 bits: a typed 2147483647 plus one must clamp to the maximum, not wrap.
void SpinEdit::stepUp()
{
    setValue(std::int64_t(value()) + m_increment);
}

void SpinEdit::stepDown()
{
    setValue(std::int64_t(value()) - m_increment);
}

void SpinEdit::commitOnExit()
{
    // Unreadable text reads as m_min, which clamps to itself, so it is not overwritten.
    const std::int32_t v = value();
    if (clampValue(v) != v)
        setValue(v);
}

bool SpinEdit::isAcceptedCharacter(const QString& text) const
{
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    // isDigit() also accepts digits of other scripts, so the second test keeps to ASCII.
    if (c.isDigit() && c.unicode() < 128)
        return true;
    if (c == QLatin1Char('+') || c == QLatin1Char('-'))
        return true;
    if (QString(c) == QLocale().decimalPoint())
        return true;
    // Control characters (backspace, Ctrl+C/V/X, tab) pass, Enter does not.
    return c.unicode() < 32 && c != QLatin1Char('\r') && c != QLatin1Char('\n');
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        return;
    case Qt::Key_Down:
        stepDown();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Returning without the base call keeps Enter from emitting returnPressed.
        QApplication::beep();
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Keys without text, such as Left or Home, go straight to the line edit.
    if (!text.isEmpty() && !isAcceptedCharacter(text)) {
        QApplication::beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Only a move to another control of the same window clamps; switching windows does not.
    const QWidget* next = QApplication::focusWidget();
    // Runs before the base call, which can emit editingFinished, so listeners see the clamped
    // number.
    if (next && next != this && next->window() == window())
        commitOnExit();
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // At height 25, h is 12: the upper button fills rows 1 to 11 and the lower one 12 to 23,
    // leaving a pixel free at both edges.
    const int h = height() / 2;
    m_up->setGeometry(width() - kButtonWidth - 1, 1, kButtonWidth, h - 1);
    m_down->setGeometry(width() - kButtonWidth - 1, h, kButtonWidth, height() - h - 1);
}

} // namespace velmora::widgets
