#pragma once
// A button painting an icon and a title centred on a flat, rounded fill. The fill is bgColor,
// which follows the pointer and the enabled state: hover shows bgHighlightColor, a press
// bgClickColor, the release bgHighlightColor again, leaving normalBGColor; disabling shows
// bgDisableColor and enabling normalBGColor. An unset colour fills nothing. A width constraint
// is a fixed width. Main thread.

#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <ZuDizudor/VyTColor.h>

class ImageTextButton : public QAbstractButton {
    Q_OBJECT
public:
    // From an interface file: no disabled colour until the page sets one.
    explicit ImageTextButton(QWidget* parent);
    // In code: disabled colour (98, 174, 255) at alpha 0.5.
    ImageTextButton(const QRect& frame, QWidget* parent);

    QImage iconImage() const { return m_iconImage; }
    void setIconImage(const QImage& image);
    QString buttonText() const { return m_buttonText; }
    virtual void setButtonText(const QString& text);
    VyTColor textColor() const { return m_textColor; }
    void setTextColor(const VyTColor& color);
    VyTColor bgColor() const { return m_bgColor; }
    void setBgColor(const VyTColor& color);
    VyTColor normalBGColor() const { return m_normalBGColor; }
    // Also becomes the colour filled now.
    void setNormalBGColor(const VyTColor& color);
    VyTColor bgHighlightColor() const { return m_bgHighlightColor; }
    void setBgHighlightColor(const VyTColor& color) { m_bgHighlightColor = color; }
    VyTColor bgClickColor() const { return m_bgClickColor; }
    void setBgClickColor(const VyTColor& color) { m_bgClickColor = color; }
    VyTColor bgDisableColor() const { return m_bgDisableColor; }
    void setBgDisableColor(const VyTColor& color) { m_bgDisableColor = color; }

    double imageWidth() const { return m_imageWidth; }
    void setImageWidth(double w);
    double imageHeight() const { return m_imageHeight; }
    void setImageHeight(double h);
    double minPadding() const { return m_minPadding; }
    void setMinPadding(double padding);
    double imgTextSpace() const { return m_imgTextSpace; }
    void setImgTextSpace(double space);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    void applyHighlightColor();
    void applyNormalColor();
    void applyDownColor();

    // Icon 24, no padding, no gap, radius 4 / icon 24, no padding, gap 6, radius 6.
    void setConfig2();
    void setConfig3();

    // Fixed width = title width in the bold 12 px system font + 48 / + 34.
    void updateLayout();
    void updateLayout2();

    // Where the icon and the title are drawn; empty while either is missing.
    QRectF iconRect() const;
    QRectF titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    QFont titleFont() const;

private:
    void setUp();
    void fitWidth(double extra);

    QImage m_iconImage;
    QString m_buttonText;
    VyTColor m_textColor = QColor(Qt::white);
    VyTColor m_bgColor = QColor(98, 174, 255);
    VyTColor m_normalBGColor;
    VyTColor m_bgHighlightColor;
    VyTColor m_bgClickColor;
    VyTColor m_bgDisableColor;
    double m_imageWidth = 18;
    double m_imageHeight = 18;
    double m_minPadding = 10;
    double m_imgTextSpace = 6;
    double m_cornerRadius = 8;
};
