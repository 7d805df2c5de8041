/*
 * Paints a framed push button with gradient letters and turns mouse, keyboard and screen reader
 * input into release signals. The left button runs through QPushButton first, so a click is
 * reported before mouseReleased(); Space, Return and the accessibility press likewise click before
 * keyboardReleased(). Shift+F10 and the Menu key emit keyboardReleased() without a click.
 * m_menuKeyHandled links keyPressEvent() with contextMenuEvent(), so that one Shift+F10 is not
 * reported twice.
 */
#include "widgets/GradientButton.h"

#include "widgets/Fonts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace velmora::widgets {

namespace {

bool isReturn(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Shift+F10 opens the focused control's menu on every desktop, as the Menu key does; Qt makes
// a keyboard context-menu event of the Menu key alone.
bool isShiftF10(const QKeyEvent* event)
{
    // The keypad flag is masked out and Shift must be the sole modifier left, so Ctrl+Shift+F10
    // does not match.
    return event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

} // namespace

// A push button with its caption, as Qt's own; its "Press" does what the keyboard does, which
// for the list options button opens the menu, where Qt's would only click.
class GradientButtonAccessible : public QAccessibleWidget {
public:
    explicit GradientButtonAccessible(GradientButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        return s;
    }

    // Press is offered only while the button is enabled; doAction() checks again because the state
    // can change between the two calls.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled())
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == QAccessibleActionInterface::pressAction() && button()->isEnabled())
            button()->pressFromAccessibility();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    GradientButton* button() const { return static_cast<GradientButton*>(widget()); }
};

namespace {

QAccessibleInterface* gradientButtonAccessible(const QString& className, QObject* object)
{
    // The class name and the widget check come before the cast; a null result leaves the object to
    // Qt's other factories.
    if (className == QLatin1String(GradientButton::staticMetaObject.className()) && object && object->isWidgetType())
        return new GradientButtonAccessible(static_cast<GradientButton*>(object));
    return nullptr;
}

} // namespace

const QColor GradientButton::kGradient[4] = {QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 0, 255),
                                             QColor(255, 255, 0)};
const QColor GradientButton::kBorder{0, 0, 0};
const QColor GradientButton::kHighlight{0, 128, 128};

GradientButton::GradientButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // The static's initialiser runs once, for the first button made, so the factory is not
    // installed again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gradientButtonAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFont(designFont(FontFace::Verdana, 13));
    // Keeps a dialog from making this its default button; Return is handled in keyPressEvent()
    // when the button has focus.
    setAutoDefault(false);
    setDefault(false);
}

void GradientButton::setFaceColor(const QColor& color)
{
    m_face = color;
    update();
}

void GradientButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    p.fillRect(r, m_face);

    // Black frame of width 2, teal lines inside it; pressed swaps the teal sides.
    p.setPen(Qt::NoPen);
    p.setBrush(kBorder);
    p.drawRect(QRect(r.left(), r.top(), r.width(), 2));
    // QRect::bottom() is top + height - 1: at height 40 it is 39, so the strip starts at 38 and
    // covers rows 38 and 39.
    p.drawRect(QRect(r.left(), r.bottom() - 1, r.width(), 2));
    p.drawRect(QRect(r.left(), r.top(), 2, r.height()));
    p.drawRect(QRect(r.right() - 1, r.top(), 2, r.height()));
    const QRect inner = r.adjusted(2, 2, -2, -2);
    p.setPen(kHighlight);
    // While down, both ends coincide and the top line shrinks to a point; the other three sides
    // are drawn in either state.
    p.drawLine(inner.topLeft(), down ? inner.topLeft() : inner.topRight());
    p.drawLine(inner.topLeft(), inner.bottomLeft());
    p.drawLine(inner.bottomLeft(), inner.bottomRight());
    p.drawLine(inner.topRight(), inner.bottomRight());

    if (hasFocus()) {
        p.setPen(QPen(kHighlight, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(4, 4, -5, -5));
    }

    // The caption as an outline filled with the gradient, laid along a direction tilted by
    // the design's rotation of 100 degrees.
    const QString caption = text();
    if (caption.isEmpty())
        return;
    QPainterPath path;
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(caption);
    // addText() takes the baseline, not the top. With height 40, ascent 13 and descent 3 it lies
    // at 25, so the text spans 12 to 28 with 12 pixels free above and below. Pressed, it moves one
    // pixel right and down.
    const QPointF origin((r.width() - textWidth) / 2.0 + (down ? 1 : 0),
                         (r.height() + fm.ascent() - fm.descent()) / 2.0 + (down ? 1 : 0));
    path.addText(origin, font(), caption);
    const QRectF box = path.boundingRect();
    const double angle = 100.0 * M_PI / 180.0;
    const QPointF centre = box.center();
    // Half the box's extent along the gradient direction, so the first and last colours fall on
    // its outermost corners. For a box of 100 by 14: 0.174 * 50 + 0.985 * 7 is about 15.6, and dir
    // is about (-2.7, 15.3), mostly downwards.
    const double half = std::abs(std::cos(angle)) * box.width() / 2 + std::abs(std::sin(angle)) * box.height() / 2;
    const QPointF dir(std::cos(angle) * half, std::sin(angle) * half);
    QLinearGradient gradient(centre - dir, centre + dir);
    for (int i = 0; i < 4; ++i)
        gradient.setColorAt(i / 3.0, kGradient[i]);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    if (!isEnabled())
        p.setOpacity(0.5);
    p.drawPath(path);
}

void GradientButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Accept so the release of this button comes back here as well.
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void GradientButton::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const QPoint position = event->position().toPoint();
    if (button == Qt::LeftButton)
        QPushButton::mouseReleaseEvent(event);
    else
        event->accept();
    // Emitted wherever the pointer is let go, so the position can lie outside the button.
    emit mouseReleased(button, modifiers, position);
}

void GradientButton::keyPressEvent(QKeyEvent* event)
{
    // Each key press drops an old mark, so that a later Menu key is not swallowed.
    m_menuKeyHandled = false;
    if (isShiftF10(event)) {
        m_menuKeyHandled = true; // where the system also sends it as a context menu
        event->accept();
        emit keyboardReleased(event->modifiers(), rect().center());
        return;
    }
    if (isReturn(event)) {
        // As Space: down now, activated when let go.
        if (!event->isAutoRepeat())
            setDown(true);
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void GradientButton::keyReleaseEvent(QKeyEvent* event)
{
    // Worked out before the base class handles Space, which ends the down state. The button must
    // be down, so a key pressed elsewhere and let go here activates nothing; nor does an
    // auto-repeat release.
    const bool activates = (event->key() == Qt::Key_Space || isReturn(event)) && !event->isAutoRepeat() && isDown();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (isReturn(event)) {
        event->accept();
        if (activates) {
            setDown(false);
            click();
        }
    } else {
        QPushButton::keyReleaseEvent(event);
    }
    if (activates)
        emit keyboardReleased(modifiers, rect().center());
}

void GradientButton::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu request from the mouse is passed on; the right button already reports through
    // mouseReleaseEvent().
    if (event->reason() != QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    event->accept();
    // Shift+F10 has already emitted; reading the mark also clears it, so it silences one event.
    if (std::exchange(m_menuKeyHandled, false))
        return;
    emit keyboardReleased(event->modifiers(), rect().center());
}

// The button is the context object, so the queued call is dropped if the button is destroyed
// first.
void GradientButton::pressFromAccessibility()
{
    // Later: the screen reader's call returns first, and the menu may run a loop of its own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            click();
            emit keyboardReleased(Qt::NoModifier, rect().center());
        },
        Qt::QueuedConnection);
}

} // namespace velmora::widgets
