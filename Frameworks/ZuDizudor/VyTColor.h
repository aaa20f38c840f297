#pragma once
// A colour that may differ between the light and the dark appearance. It is resolved when it is
// used (color(), or the conversion to QColor), so a view that reads it while painting follows a
// change of appearance without being told.

#include <QColor>
#include <QString>

class VyTColor {
public:
    VyTColor() = default;                                   // invalid: "no colour"
    VyTColor(const QColor& fixed);                          // NOLINT: the same in both appearances
    VyTColor(Qt::GlobalColor fixed);                        // NOLINT
    VyTColor(const QColor& light, const QColor& dark, const QString& name = {});

    // Resolved for the application's current appearance.
    QColor color() const;
    QColor color(bool dark) const { return dark ? m_dark : m_light; }
    operator QColor() const { return color(); }             // NOLINT

    bool isValid() const { return m_light.isValid() || m_dark.isValid(); }
    QColor light() const { return m_light; }
    QColor dark() const { return m_dark; }
    // The table name it came from; empty for a fixed colour.
    QString name() const { return m_name; }
    // Same name and the same values in both appearances.
    bool isEqual(const VyTColor& other) const;

private:
    QColor m_light;
    QColor m_dark;
    QString m_name;
};
