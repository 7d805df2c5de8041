#pragma once

#include <QColor>
#include <QFrame>
#include <QRect>

namespace velmora::widgets {

enum class BevelCut { None, Raised, Lowered };

// A panel as the design describes it: an optional sunken 3-D border around the whole panel,
// then an outer bevel, a flat border, an inner bevel. Children are placed in client
// coordinates, which start inside the sunken border (placeChild does the translation).
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

    void setBevels(BevelCut outer, BevelCut inner, int bevelWidth, int borderWidth);
    void setSunkenBorder(bool sunken);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    // The client area in the panel's own coordinates.
    QRect clientRect() const;
    int clientWidth() const { return clientRect().width(); }
    int clientHeight() const { return clientRect().height(); }
    void placeChild(QWidget* child, const QRect& clientGeometry) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BevelCut m_outer = BevelCut::Raised;
    BevelCut m_inner = BevelCut::None;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    bool m_sunken = false;
    QColor m_color;
};

// A frame drawn as a lowered box, standing behind the controls it groups.
class Bevel : public QWidget {
    Q_OBJECT
public:
    explicit Bevel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora::widgets
