#pragma once
// A push button that outlines itself with a 1 px border in the theme colour while the pointer
// is over it. Hover follows the button's current rectangle, so a resized button outlines over
// its new area. Main thread.

#include <QPushButton>

class HoverButton : public QPushButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent);
    HoverButton(const QRect& frame, QWidget* parent);

    double borderWidth() const { return m_borderWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double m_borderWidth = 0;
};
