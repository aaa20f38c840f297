#pragma once
// A push button that explains the acceleration mode in its tooltip while the pointer is over
// it. Main thread.

#include <QPushButton>

class HelpButton : public QPushButton {
    Q_OBJECT
public:
    explicit HelpButton(QWidget* parent);
    HelpButton(const QRect& frame, QWidget* parent);

    static QString helpText();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
