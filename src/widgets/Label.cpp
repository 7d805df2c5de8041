/*
 * Sets up a plain-text label without margins and refits it to its caption on each change; colours
 * go through its palette.
 */
#include "widgets/Label.h"

namespace velmora::widgets {

Label::Label(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    // Markup in a caption is shown literally, not interpreted.
    setTextFormat(Qt::PlainText);
    setMargin(0);
    setIndent(0);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Label::setCaption(const QString& caption)
{
    QLabel::setText(caption);
    adjustSize();
}

void Label::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void Label::setBackgroundColor(const QColor& color)
{
    if (!color.isValid()) {
        // The palette keeps its old colour, but it is no longer filled in.
        setAutoFillBackground(false);
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
}

} // namespace velmora::widgets
