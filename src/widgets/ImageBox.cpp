/*
 * Draws one image stretched over the whole widget and presents the widget to screen readers as a
 * graphic. Setting or clearing the picture stores it and schedules a repaint; a null image stands
 * for no picture and paints nothing.
 */
#include "widgets/ImageBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace velmora::widgets {

namespace {

// A picture to a screen reader, with its shown size, rather than an unnamed filler.
class ImageBoxAccessible : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit ImageBoxAccessible(ImageBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The image interface is the second base class, so the cast must adjust the pointer before
        // it becomes void*.
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override { return widget()->accessibleDescription(); }
    QSize imageSize() const override { return widget()->size(); }
    QPoint imagePosition() const override { return rect().topLeft(); }
};

QAccessibleInterface* imageBoxAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ImageBox::staticMetaObject.className()) && object && object->isWidgetType())
        return new ImageBoxAccessible(static_cast<ImageBox*>(object));
    return nullptr;
}

} // namespace

ImageBox::ImageBox(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(imageBoxAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // paintEvent() may draw nothing, so Qt must still fill the background behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void ImageBox::clearPicture()
{
    m_picture = QImage();
    update();
}

void ImageBox::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The proportions are not kept: a 10 by 10 picture in a 40 by 20 box shows each pixel as 4 by
    // 2.
    p.drawImage(rect(), m_picture);
}

} // namespace velmora::widgets
