#pragma once
// An image stretched to fill the view (both axes on their own), clipped to a rounded rectangle,
// with an optional border drawn inside the edge. Paints nothing where it has no image. Main thread.

#include <QColor>
#include <QImage>
#include <QWidget>

class RoundedImageView : public QWidget {
    Q_OBJECT
public:
    explicit RoundedImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    void setBorder(const QColor& color, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_cornerRadius = 0;
    QColor m_borderColor;
    double m_borderWidth = 0;
};
