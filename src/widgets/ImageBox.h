#pragma once

#include <QImage>
#include <QWidget>

namespace velmora::widgets {

// A picture box that stretches its picture to its own size, pixel by pixel (no smoothing).
class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr);

    const QImage& picture() const { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }
    void setPicture(const QImage& picture);
    void clearPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace velmora::widgets
