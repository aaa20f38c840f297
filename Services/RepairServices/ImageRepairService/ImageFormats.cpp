#include "ImageFormats.h"

#include "ApngRepair.h"
#include "GifRepair.h"
#include "ImageRepair.h"
#include "TiffSalvage.h"
#include "WebpSalvage.h"

#include <QByteArray>
#include <QDebug>

namespace ImageFormats {

namespace {

bool isTiffSuffix(const QString& suffix)
{
    const QString s = suffix.toLower();
    return s == QLatin1String("tif") || s == QLatin1String("tiff");
}

// The extension a result is written under: the source's own when it names the result's format (a
// user's ".TIF" stays ".TIF"), else the format's usual one.
QString suffixFor(Kind kind, const QString& sourceSuffix)
{
    const QString s = sourceSuffix.toLower();
    switch (kind) {
    case Kind::Gif:
        return s == QLatin1String("gif") ? sourceSuffix : QStringLiteral("gif");
    case Kind::Tiff:
        return isTiffSuffix(s) ? sourceSuffix : QStringLiteral("tif");
    case Kind::Webp:
        return s == QLatin1String("webp") ? sourceSuffix : QStringLiteral("webp");
    case Kind::AnimatedPng:
        return s == QLatin1String("png") || s == QLatin1String("apng") ? sourceSuffix : QStringLiteral("png");
    case Kind::None:
        break;
    }
    return sourceSuffix;
}

bool hasTiffSignature(const QByteArray& data)
{
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
}

// A file taken for a TIFF by its extension alone, in which no directory was found, may be another
// format under a wrong name: the still-picture repairs, which tell formats by content, get it.
int declineUnsigned(Kind kind, const QByteArray& data, int code)
{
    return code != ImageRepair::Success && kind == Kind::Tiff && !hasTiffSignature(data) ? Declined : code;
}

} // namespace

Kind kindOf(const QByteArray& data, const QString& sourceSuffix)
{
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return Kind::Gif;
    if (hasTiffSignature(data))
        return Kind::Tiff;
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return Kind::Webp;
    if (ApngRepair::isAnimated(data))
        return Kind::AnimatedPng;
    // A TIFF's first bytes are its byte order and the first directory's place; when they are lost
    // the directory is still found by its structure.
    if (isTiffSuffix(sourceSuffix))
        return Kind::Tiff;
    return Kind::None;
}

int repair(Kind kind, const QByteArray& data, const QString& sourceSuffix, QByteArray* bytes, QString* suffix)
{
    int code = ImageRepair::Unsupported;
    switch (kind) {
    case Kind::Gif:
        code = GifRepair::repair(data, bytes);
        break;
    case Kind::Tiff:
        code = TiffSalvage::repair(data, bytes);
        break;
    case Kind::Webp:
        code = WebpSalvage::repair(data, bytes);
        break;
    case Kind::AnimatedPng:
        code = ApngRepair::repair(data, bytes);
        break;
    case Kind::None:
        break;
    }
    if (code == ImageRepair::Success)
        *suffix = suffixFor(kind, sourceSuffix);
    else
        bytes->clear();
    return declineUnsigned(kind, data, code);
}

int rebuild(Kind kind, const QByteArray& data, const QByteArray& sample, const QString& sourceSuffix, QByteArray* bytes,
            QString* suffix)
{
    if (kind != Kind::Tiff)
        return repair(kind, data, sourceSuffix, bytes, suffix);
    const int code = TiffSalvage::rebuild(data, sample, bytes);
    if (code == ImageRepair::Success)
        *suffix = suffixFor(kind, sourceSuffix);
    else
        bytes->clear();
    // With a TIFF sample, a file without any TIFF structure holds nothing to recover; with another
    // sample it may be that sample's format under a wrong name.
    return code == ImageRepair::UnusableSample ? declineUnsigned(kind, data, code) : code;
}

} // namespace ImageFormats
