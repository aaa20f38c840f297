#pragma once
// Draws one bundle image, chosen by name, scaled into its bounds. The image is looked up while
// painting, so it follows the appearance. Main thread.

#include <QString>
#include <QWidget>

class QeImageView : public QWidget {
    Q_OBJECT
public:
    explicit QeImageView(QWidget* parent = nullptr);
    QeImageView(const QRect& frame, QWidget* parent);

    QString imageName() const { return m_imageName; }
    // Redraws at once.
    void setImageName(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
};
