#pragma once
// The light/dark colour table ("Colors.json" in the bundle: name -> {"light", "dark"} as
// "#RRGGBBAA") and the application's appearance. Qt 6.4 has no colour-scheme API, so the
// appearance is read from the application palette's window colour, and a change is announced
// once per flip through appearanceChanged(). Main thread only.

#include <QObject>
#include <QStringList>

#include "VyTColor.h"

class VyTDarkMode : public QObject {
    Q_OBJECT
public:
    static VyTDarkMode& shared();

    // The table's colour of that name; an invalid colour when the table has none.
    static VyTColor colorNamed(const QString& name);
    static bool hasColorNamed(const QString& name);
    static QStringList colorNames();

    // Dark when the palette's window colour is dark.
    static bool isDarkMode();

    // Reads the table again on next use (tests point the bundle elsewhere).
    static void reloadColorTable();

    // "#RRGGBBAA" or "#RRGGBB"; invalid for anything else.
    static QColor colorFromHexString(const QString& text);

signals:
    void appearanceChanged(bool isDark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VyTDarkMode();
    bool m_isDark = false;
};
