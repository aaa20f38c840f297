#pragma once
// The capsule thumb of the preview slider: an orange fill with a soft outer glow and two inner
// shadows. Offsets are as the design gives them, y up (a positive y moves a shadow upwards).
// Setters only store; the owner asks for the redraw. Main thread.

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

class QeCapsuleThumbView : public QWidget {
    Q_OBJECT
public:
    explicit QeCapsuleThumbView(QWidget* parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double value) { m_cornerRadius = value; }
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& value) { m_fillColor = value; }
    QColor outerShadowColor() const { return m_outerShadowColor; }
    void setOuterShadowColor(const QColor& value) { m_outerShadowColor = value; }
    QSizeF outerShadowOffset() const { return m_outerShadowOffset; }
    void setOuterShadowOffset(const QSizeF& value) { m_outerShadowOffset = value; }
    double outerShadowBlur() const { return m_outerShadowBlur; }
    void setOuterShadowBlur(double value) { m_outerShadowBlur = value; }
    QColor inset1Color() const { return m_inset1Color; }
    void setInset1Color(const QColor& value) { m_inset1Color = value; }
    QSizeF inset1Offset() const { return m_inset1Offset; }
    void setInset1Offset(const QSizeF& value) { m_inset1Offset = value; }
    double inset1Blur() const { return m_inset1Blur; }
    void setInset1Blur(double value) { m_inset1Blur = value; }
    QColor inset2Color() const { return m_inset2Color; }
    void setInset2Color(const QColor& value) { m_inset2Color = value; }
    QSizeF inset2Offset() const { return m_inset2Offset; }
    void setInset2Offset(const QSizeF& value) { m_inset2Offset = value; }
    double inset2Blur() const { return m_inset2Blur; }
    void setInset2Blur(double value) { m_inset2Blur = value; }

    QPainterPath capsulePathInBounds(const QRectF& rect) const;
    void drawOuterShadowAndFill(QPainter& painter, const QPainterPath& shape);
    // Draws nothing when blur is 0 or less.
    void drawInsetShadowWithShape(QPainter& painter, const QPainterPath& shape, const QColor& color,
                                  const QSizeF& offset, double blur);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius = 12;
    QColor m_fillColor = QColor(239, 160, 0);
    QColor m_outerShadowColor = QColor(255, 137, 34, 133);
    QSizeF m_outerShadowOffset = QSizeF(0, 0);
    double m_outerShadowBlur = 8;
    QColor m_inset1Color = QColor(255, 216, 132);
    QSizeF m_inset1Offset = QSizeF(2, -2);
    double m_inset1Blur = 6;
    QColor m_inset2Color = QColor(255, 255, 255, qRound(0.8 * 255));
    QSizeF m_inset2Offset = QSizeF(-1, 1);
    double m_inset2Blur = 3;
};
