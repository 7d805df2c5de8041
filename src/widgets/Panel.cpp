/*
 * Paints a panel from the outside in: paintEvent draws a layer, shrinks its rectangle past it and
 * goes on with what is left. The setters store values and call update(), so several changes in a
 * row can share one later repaint. The two rings of the sunken border must match the inset in
 * clientRect(), which placeChild() relies on.
 */
#include "widgets/Panel.h"

#include <QPainter>

namespace velmora::widgets {

namespace {

const QColor kHighlightLight(255, 255, 255);
const QColor kShadowDark(128, 128, 128);
const QColor kDarkest(64, 64, 64);
const QColor kLight(223, 223, 223);

// Draws nested one-pixel rings. r is a copy, so the caller must shrink its own rectangle
// afterwards.
void drawBevel(QPainter& p, QRect r, BevelCut cut, int width)
{
    if (cut == BevelCut::None)
        return;
    const QColor topLeft = cut == BevelCut::Raised ? kHighlightLight : kShadowDark;
    const QColor bottomRight = cut == BevelCut::Raised ? kShadowDark : kHighlightLight;
    for (int i = 0; i < width; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}

} // namespace

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
}

void Panel::setBevels(BevelCut outer, BevelCut inner, int bevelWidth, int borderWidth)
{
    m_outer = outer;
    m_inner = inner;
    m_bevelWidth = bevelWidth;
    m_borderWidth = borderWidth;
    update();
}

void Panel::setSunkenBorder(bool sunken)
{
    m_sunken = sunken;
    update();
}

void Panel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QRect Panel::clientRect() const
{
    // Bevels are not subtracted: a sunken 100 x 50 panel has a client area of 96 x 46 at (2, 2).
    const int b = m_sunken ? 2 : 0;
    return rect().adjusted(b, b, -b, -b);
}

void Panel::placeChild(QWidget* child, const QRect& clientGeometry) const
{
    child->setGeometry(clientGeometry.translated(clientRect().topLeft()));
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (m_sunken) {
        p.setPen(kShadowDark);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(kHighlightLight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
        p.setPen(kDarkest);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(kLight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
    // Has to come before the bevels, which it would otherwise cover.
    p.fillRect(r, m_color.isValid() ? m_color : palette().color(QPalette::Window));
    drawBevel(p, r, m_outer, m_bevelWidth);
    // BevelCut::None takes up no room. With a bevel of 1 and a border of 3, the inner bevel starts
    // 4 pixels further in.
    if (m_outer != BevelCut::None)
        r.adjust(m_bevelWidth, m_bevelWidth, -m_bevelWidth, -m_bevelWidth);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    drawBevel(p, r, m_inner, m_bevelWidth);
}

Bevel::Bevel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Bevel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.setPen(kShadowDark);
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
    // hence -2 here; both outlines then stay inside the widget.
    p.drawRect(r.adjusted(0, 0, -2, -2));
    p.setPen(kHighlightLight);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

} // namespace velmora::widgets
