#pragma once
// A button painting an icon and a bold white title centred on a left-to-right two-colour
// gradient. The gradient follows the pointer also while disabled: hover and release show the
// highlight colours, a press the down colours, leaving the normal colours. A width constraint is
// a fixed width. Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

class ImgGradientTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImgGradientTextButton(QWidget* parent);
    ImgGradientTextButton(const QRect& frame, QWidget* parent);

    QImage iconImage() const { return m_iconImage; }
    void setIconImage(const QImage& image);
    QString buttonText() const { return m_buttonText; }
    void setButtonText(const QString& text);

    QColor curStartColor() const { return m_curStartColor; }
    QColor curEndColor() const { return m_curEndColor; }
    void setStartColor(const QColor& start, const QColor& end);

    void applyNormalColors();
    void applyHighlightColors();
    void applyDownColors();

    // Title width in the bold 16 px system font + 78, fixed as the width only when above 178.
    void updateLayout();

    QRectF iconRect() const;
    QRectF titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QFont titleFont();

    QImage m_iconImage;
    QString m_buttonText;
    QColor m_curStartColor{98, 174, 255};
    QColor m_curEndColor{39, 128, 255};
};
