#pragma once
// The thumbnail of the file being enhanced: the picture stretched into 112 x 76 with a badge band
// in its lower-left corner holding the model's icon and a short size text ("2x"). A badge type
// above 3 is stored and changes nothing shown. Main thread.

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QeImageView;
class RoundedImageView;
class VyTView;

class EnhanceItemView : public QWidget {
    Q_OBJECT
public:
    explicit EnhanceItemView(QWidget* parent = nullptr);
    EnhanceItemView(const QRect& frame, QWidget* parent);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QString pixelStr() const { return m_pixelStr; }
    void setPixelStr(const QString& text);
    quint64 type() const { return m_type; }
    void setType(quint64 type);

    RoundedImageView* itemImageView() const { return m_itemImageView; }
    VyTView* leftBottomView() const { return m_leftBottomView; }
    QeImageView* modelIcon() const { return m_modelIcon; }
    QLabel* multiText() const { return m_multiText; }

    static QString badgeIconName(quint64 type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp();
    void layoutBadge();

    QImage m_image;
    QString m_pixelStr;
    quint64 m_type = 0;
    RoundedImageView* m_itemImageView = nullptr;
    VyTView* m_leftBottomView = nullptr;
    QeImageView* m_modelIcon = nullptr;
    QLabel* m_multiText = nullptr;
};
