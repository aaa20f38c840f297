/*
 * Maps a processing mode to its identifier, and a cloud preset to its identifier, title and output
 * size, each through one switch over the held case.
 */
#include "ViewController/EnhancedFileViewController/VideoEnhanceMode.h"

#include "Utilities/Localization.h"

QString VideoEnhanceMode::cacheIdentifier() const
{
    switch (m_case) {
    case speed:
        return QStringLiteral("Speed");
    case cloud:
        return QStringLiteral("Cloud");
    case quality:
        break;
    }
    // A case added to the enumeration but not to the switch would end here and share quality's
    // identifier.
    return QStringLiteral("Quality");
}

QString VideoEnhanceResolutionPreset::cacheIdentifier() const
{
    switch (m_case) {
    case hd:
        return QStringLiteral("Cloud-HD");
    case fullHD:
        return QStringLiteral("Cloud-FullHD");
    case ultraHD:
        return QStringLiteral("Cloud-UltraHD");
    case scale2:
        break;
    }
    return QStringLiteral("Cloud-X2");
}

QString VideoEnhanceResolutionPreset::title() const
{
    switch (m_case) {
    case hd:
        return localizedString("HD");
    case fullHD:
        return localizedString("Full HD");
    case ultraHD:
        return localizedString("Ultra HD / 4K");
    case scale2:
        break;
    }
    return localizedString("X2");
}

QSizeF VideoEnhanceResolutionPreset::outputSize(const QSizeF& source) const
{
    const bool portrait = source.height() > source.width();
    // Swaps the sides for an upright source: with hd, 1080x1920 gives 720x1280, while 1920x1080
    // gives 1280x720.
    const auto fixed = [portrait](double longSide, double shortSide) {
        return portrait ? QSizeF(shortSide, longSide) : QSizeF(longSide, shortSide);
    };
    switch (m_case) {
    case hd:
        return fixed(1280, 720);
    case fullHD:
        return fixed(1920, 1080);
    case ultraHD:
        return fixed(3840, 2160);
    case scale2:
        break;
    }
    // No upper limit applies, so a 2000x3000 source gives 4000x6000, more than ultraHD's
    // 2160x3840.
    return QSizeF(source.width() * 2, source.height() * 2);
}
