#pragma once
// The button face of a home item card. At -1 (download needed) and 100 (ready) it shows its
// picture through a child image view; at any other value p it draws a progress ring of radius 10
// whose arc ends at the top and grows anticlockwise with p, around a 10 x 10 square. The picture
// view is made on the first setProgress that needs it and only hidden while the ring shows.
// Angles are in degrees, 0 at the top, growing clockwise. Main thread.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPainter;

class HomeItemProgressView : public QWidget {
    Q_OBJECT
public:
    explicit HomeItemProgressView(QWidget* parent = nullptr);
    ~HomeItemProgressView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // -1 download needed, 100 ready, anything else the download's percentage.
    qint64 progress() const { return m_progress; }
    void setProgress(qint64 progress);
    // Invalid colours stand for the defaults (ring RGB 47, 105, 255; square RGB 88, 135, 255).
    QColor huColor() const { return m_huColor; }
    void setHuColor(const QColor& color);
    QColor fangKuaiColor() const { return m_fangKuaiColor; }
    void setFangKuaiColor(const QColor& color);
    // Null until the face first shows its picture.
    QLabel* iamgeView() const { return m_iamgeView; }

    // Strokes the ring arc from start over len degrees with the painter's pen colour, in single
    // precision, as straight segments at every whole degree.
    static void draw_hu_x(QPainter& painter, float x, float y, float r, float start, float len, float lineWidth);

    static QColor defaultHuColor() { return QColor(47, 105, 255); }
    static QColor defaultFangKuaiColor() { return QColor(88, 135, 255); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static bool showsPicture(qint64 progress) { return progress == -1 || progress == 100; }
    void updatePicture();

    QImage m_image;
    qint64 m_progress = -1;
    QColor m_huColor;
    QColor m_fangKuaiColor;
    QPointer<QLabel> m_iamgeView;
};
