/*
 * Builds a colour from one value or a light/dark pair and picks between the two at each read.
 */
#include "VyTColor.h"

#include "VyTDarkMode.h"

VyTColor::VyTColor(const QColor& fixed) : m_light(fixed), m_dark(fixed) {}

VyTColor::VyTColor(Qt::GlobalColor fixed) : m_light(fixed), m_dark(fixed) {}

VyTColor::VyTColor(const QColor& light, const QColor& dark, const QString& name)
    : m_light(light), m_dark(dark), m_name(name)
{
}

QColor VyTColor::color() const
{
    // A fixed colour is answered here, without the palette lookup behind isDarkMode().
    if (m_light == m_dark)
        return m_light;
    return color(VyTDarkMode::isDarkMode());
}

bool VyTColor::isEqual(const VyTColor& other) const
{
    return m_name == other.m_name && m_light == other.m_light && m_dark == other.m_dark;
}
