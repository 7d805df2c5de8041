#pragma once

#include <QLabel>

namespace velmora::widgets {

// A label that sizes itself to its text whenever the text changes, keeping its top-left corner.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return text(); }
    void setCaption(const QString& caption);
    // Hides QLabel::setText so that every caption change through a Label resizes it.
    void setText(const QString& caption) { setCaption(caption); }
    void setTextColor(const QColor& color);
    // An invalid colour makes the background transparent.
    void setBackgroundColor(const QColor& color);
};

} // namespace velmora::widgets
