#pragma once

#include <QLineEdit>

#include <cstdint>

class QToolButton;

namespace velmora::widgets {

// A numeric text box with up and down buttons. The text is the truth: value() parses it with
// the settings number rule (unreadable text reads as the minimum) and clamps nothing, so a
// number typed out of range stays as typed until the focus moves to another control of the
// same window. Setting the value (in code, by the buttons or by the arrow keys) always clamps.
class SpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    std::int32_t minValue() const { return m_min; }
    std::int32_t maxValue() const { return m_max; }
    void setRange(std::int32_t minimum, std::int32_t maximum);
    std::int32_t increment() const { return m_increment; }
    void setIncrement(std::int32_t step) { m_increment = step; }

    std::int32_t value() const;
    void setValue(std::int64_t value);
    std::int32_t clampValue(std::int64_t value) const;

    void stepUp();
    void stepDown();

    // What leaving the box does: a readable number outside the range is clamped and written
    // back; unreadable text is left alone. Safe to call more than once.
    void commitOnExit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isAcceptedCharacter(const QString& text) const;

    QToolButton* m_up;
    QToolButton* m_down;
    std::int32_t m_min = 1;
    std::int32_t m_max = 1000;
    std::int32_t m_increment = 1;
};

} // namespace velmora::widgets
