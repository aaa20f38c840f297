#pragma once
// A button that is its image, loaded by name: hovering shows "<name>_hover", disabling
// "<name>_disabled", each derived from the name of the image shown now. A disabled button ignores
// the pointer. Main thread.

#include <QAbstractButton>
#include <QImage>
#include <QString>

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent);
    ImageButton(const QRect& frame, QWidget* parent);

    // The name of the image shown now; setting it loads that image (null when missing).
    QString imageName() const { return m_imageName; }
    void setImageName(const QString& name);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_imageName;
    QImage m_image;
};
