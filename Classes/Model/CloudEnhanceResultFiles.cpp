/*
 * Builds the file names a cloud result is saved under and checks whether its bytes fit on disk.
 * Both path builders settle the extension first, reduce the remaining parts to plain text, then
 * shorten them by UTF-8 byte count before joining the folder. The space checks take a byte count
 * from the caller and compare it with the free space of each volume. Nothing here creates or
 * reserves a file, so a free name or enough room holds just for the moment of the call.
 */
#include "Model/CloudEnhanceResultFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

#include "ServerAddress.h"
#include "Utilities/Utilities.h"

namespace {

// Longest file name most Linux file systems accept, in bytes.
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxExtensionLength = 10;

bool isPlainExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > kMaxExtensionLength)
        return false;
    for (const QChar c : extension) {
        const char16_t u = c.unicode();
        // ASCII only, so a dot, a slash or a percent sign from the link can never reach the file
        // name through the extension.
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

// The text after the last "." of the last path segment; empty when it has none.
QString lastSegmentExtension(const QString& path)
{
    const QString segment = path.section(QLatin1Char('/'), -1);
    // "a/clip.tar.gz" gives "gz"; "a/clip" and "a/" give an empty text, which isPlainExtension
    // then refuses.
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : segment.mid(dot + 1);
}

// Drops characters from the end of text until text + suffix fits in one file name.
QString fittedName(QString text, const QString& suffix)
{
    // The limit is in bytes while QString counts UTF-16 units. With the suffix ".mp4", a name of
    // 100 three-byte characters is cut to 83, as 83 x 3 + 4 = 253 fits and 84 x 3 + 4 = 256 does
    // not.
    while (!text.isEmpty() && (text + suffix).toUtf8().size() > kMaxNameBytes) {
        text.chop(1);
        // Chopping the low half of a surrogate pair leaves a lone high half, which is not a valid
        // character, so it goes too.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text + suffix;
}

// The source's name without its extension, made one plain component.
QString sourceBaseName(const QString& sourcePath)
{
    QString base = QFileInfo(sourcePath).completeBaseName();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    base.remove(QChar(0));
    return base;
}

} // namespace

QString jobIDForDownload(const QString& jobID)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : jobID) {
        // The test sees one UTF-16 unit at a time, so a character stored as a surrogate pair
        // counts as a separator. The output passes this same test whole, so a second run leaves it
        // unchanged.
        if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            piece += c;
        } else if (!piece.isEmpty()) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces.isEmpty() ? QStringLiteral("job") : pieces.join(QLatin1Char('_'));
}

bool isUsableCloudEnhanceResultURL(const QUrl& url)
{
    return ServerAddress::isUsable(url);
}

QString cloudEnhanceResultExtension(const QUrl& remoteURL, const QString& sourcePath)
{
    // Decoding comes before the split, so an encoded slash (%2F) in the link also separates
    // segments.
    const QString remote = lastSegmentExtension(remoteURL.path(QUrl::FullyDecoded));
    if (isPlainExtension(remote))
        return remote;
    const QString source = lastSegmentExtension(QFileInfo(sourcePath).fileName());
    if (isPlainExtension(source))
        return source;
    return QStringLiteral("mp4");
}

QString cloudEnhanceResultDestinationPath(const QString& folder, const QString& sourcePath, const QUrl& remoteURL,
                                          const QString& jobID)
{
    const QString extension = cloudEnhanceResultExtension(remoteURL, sourcePath);
    // The job id is kept whole when it fits; a long source name gives way first.
    QString job = jobIDForDownload(jobID);
    const QString tail = QStringLiteral("_cloud_enhanced_");
    const QString ending = QLatin1Char('.') + extension;
    // fittedName returns the id with the ending attached; the ending is chopped off again to leave
    // just the shortened id for the final name.
    job = fittedName(job, ending);
    job.chop(ending.size());
    const QString name = fittedName(sourceBaseName(sourcePath), tail + job + ending);
    return QDir(folder).filePath(name);
}

QString cloudEnhanceExportFilePath(const QString& exportFolder, const QString& sourcePath, const QUrl& remoteURL)
{
    const QString extension = cloudEnhanceResultExtension(remoteURL, sourcePath);
    const QString base = sourceBaseName(sourcePath);
    const QDir folder(exportFolder);
    QString path = folder.filePath(fittedName(base, QStringLiteral("_enhanced.") + extension));
    // exists() follows links and answers false for a broken one, so isSymLink() is needed to keep
    // such a name from being taken as free.
    for (qint64 counter = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++counter)
        path = folder.filePath(fittedName(base, QStringLiteral("_enhanced_%1.").arg(counter) + extension));
    return path;
}

qint64 expectedCloudEnhanceResultSize(std::optional<qint64> outputFileSize, qint64 inputFileSize)
{
    if (outputFileSize && *outputFileSize > 0)
        return *outputFileSize;
    // A source of 1000 bytes gives 4500; one of 0 is counted as 1 and gives 5.
    const double expected = std::ceil(double(std::max<qint64>(inputFileSize, 1)) * 4.5);
    // The bound is 2 to the power 63, the first double too large for qint64; converting it or
    // anything above would be undefined.
    if (!(expected < 9223372036854775808.0))
        return std::numeric_limits<qint64>::max();
    return qint64(expected);
}

std::optional<quint64> cloudEnhanceVolumeID(const QString& folder)
{
    return Utilities::volumeIDForPath(folder);
}

bool hasCloudEnhanceDiskSpace(qint64 bytes, qint64 copies, const QString& folder)
{
    if (bytes <= 0 || copies <= 0)
        return false;
    // Dividing first detects an overflow without performing it, so the multiplication below stays
    // in range.
    if (bytes > std::numeric_limits<qint64>::max() / copies)
        return false;
    const std::optional<quint64> free = Utilities::volumeFreeSpaceForPath(folder);
    return free && *free >= quint64(bytes * copies);
}

bool canStoreCloudEnhanceResult(qint64 bytes, const QString& cacheFolder, const QString& exportFolder)
{
    const std::optional<quint64> cacheVolume = cloudEnhanceVolumeID(cacheFolder);
    const std::optional<quint64> exportVolume = cloudEnhanceVolumeID(exportFolder);
    // On a shared volume the three copies already include the exported one, so the second check
    // below adds no further demand there.
    const qint64 cacheCopies = cacheVolume && exportVolume && *cacheVolume == *exportVolume ? 3 : 2;
    return hasCloudEnhanceDiskSpace(bytes, cacheCopies, cacheFolder) && hasCloudEnhanceDiskSpace(bytes, 1, exportFolder);
}
