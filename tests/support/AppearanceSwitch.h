#pragma once
// Switches the application palette to a dark or light window colour for one test, and back.
#include <QApplication>
#include <QPalette>

class AppearanceSwitch {
public:
    explicit AppearanceSwitch(bool dark) : m_saved(QApplication::palette()) { apply(dark); }
    ~AppearanceSwitch() { QApplication::setPalette(m_saved); }

    static void apply(bool dark)
    {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
        p.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
        QApplication::setPalette(p);
    }

private:
    QPalette m_saved;
};
