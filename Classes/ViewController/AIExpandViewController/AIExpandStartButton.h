#pragma once
// The image-expansion page's start button: the base button's colours and texts, painted its own
// way. The fill follows the state (disabled, pressed, pointer inside, else normal) as a rounded
// rectangle of radius 6; the title (14 px semibold, one 22 px line, cut with an ellipsis at its
// end) gets at most the width less 32 (less 20 more with an icon), so a button narrower than 32
// shows its fill only. An icon is 14 x 14 with the title 20 after its left edge; both are
// centred together. Main thread.
#include "CustomUI/Button/ImageTextButton.h"

class AIExpandStartButton : public ImageTextButton
{
    Q_OBJECT
public:
    explicit AIExpandStartButton(QWidget* parent = nullptr);

    // Also the control's plain title (its accessible text).
    void setButtonText(const QString& text) override;
    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);

    // What the next paint uses: the fill, and the icon's and the title's boxes (an empty title box
    // when there is no room or no title).
    QColor currentFillColor() const;
    QRectF drawnIconRect() const;
    QRectF drawnTitleRect() const;
    // The title as it fits its box.
    QString drawnTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont startFont() const;
    void layoutBoxes(QRectF* icon, QRectF* title) const;

    bool m_mouseInside = false;
};
