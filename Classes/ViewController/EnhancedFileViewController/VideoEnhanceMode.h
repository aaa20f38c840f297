#pragma once
// The choices of the video enhancement tool that the page, the local run, the result cache and
// the cloud run share: the processing mode and the cloud output resolution. Both are small value
// types that convert to their case, so they compare, switch and hash like the plain enumeration.
//
// The cache identifiers are stored with enhancement results and cloud records: never change one.

#include <QList>
#include <QSizeF>
#include <QString>

class VideoEnhanceMode {
public:
    enum Case { quality, speed, cloud };

    constexpr VideoEnhanceMode(Case value = quality) : m_case(value) {} // NOLINT: a case is a mode
    constexpr operator Case() const { return m_case; }                   // NOLINT

    static QList<VideoEnhanceMode> allCases() { return {quality, speed, cloud}; }
    // "Quality", "Speed" or "Cloud".
    QString cacheIdentifier() const;

private:
    Case m_case;
};

class VideoEnhanceResolutionPreset {
public:
    enum Case { scale2, hd, fullHD, ultraHD };

    constexpr VideoEnhanceResolutionPreset(Case value = scale2) : m_case(value) {} // NOLINT
    constexpr operator Case() const { return m_case; }                             // NOLINT

    // scale2, hd, fullHD, ultraHD: the order of the panel's cloud tiles.
    static QList<VideoEnhanceResolutionPreset> allCases() { return {scale2, hd, fullHD, ultraHD}; }
    // "Cloud-X2", "Cloud-HD", "Cloud-FullHD", "Cloud-UltraHD".
    QString cacheIdentifier() const;
    // The localised title, read from the string table on every call.
    QString title() const;
    // The size the cloud service delivers for a source of this size, in points. scale2 doubles
    // both sides exactly (fractions kept); the fixed sizes ignore the source's aspect ratio and
    // turn upright only for a source strictly taller than wide (a square gets the landscape size).
    QSizeF outputSize(const QSizeF& source) const;

private:
    Case m_case;
};
