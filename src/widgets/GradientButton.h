#pragma once

#include <QColor>
#include <QPushButton>

namespace velmora::widgets {

// The large push button of the main window: a plain face colour, a black border of width 2
// between teal highlight and shadow lines, and a caption whose letters are filled with a
// four-colour gradient. It reports the release of any mouse button with the release point in
// its own coordinates (the list options menu opens there) besides the usual click, and the
// keyboard's and a screen reader's counterpart of that release at its centre.
class GradientButton : public QPushButton {
    Q_OBJECT
public:
    explicit GradientButton(const QString& caption, QWidget* parent = nullptr);

    QColor faceColor() const { return m_face; }
    void setFaceColor(const QColor& color);

    // The caption colours, in order: green, red, blue, yellow.
    static const QColor kGradient[4];
    static const QColor kBorder;
    static const QColor kHighlight;

signals:
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    // Space or Return let go on the focused button, the Menu key or Shift+F10, or the
    // accessibility action "Press": a release without a mouse, at the button's centre (where
    // Qt puts a menu opened from the keyboard). Return clicks the button as Space does.
    void keyboardReleased(Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class GradientButtonAccessible;
    void pressFromAccessibility();
    bool m_menuKeyHandled = false;

    QColor m_face{206, 255, 249};
};

} // namespace velmora::widgets
