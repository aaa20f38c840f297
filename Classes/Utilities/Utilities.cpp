/*
 * Collects process-wide flags and counters, disk and volume queries, size texts, thumbnails,
 * dates, JSON conversion, delayed calls and file removal. The free-space queries all end in
 * volumeFreeSpace, which prefers an installed test source to the real volume. Those with ForPath
 * in their name first climb to the nearest existing folder and so also serve a target not created
 * yet; the others use the path as given. The flags and counters are atomics and need no lock.
 */
#include "Utilities.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimeZone>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "Paths.h"

namespace {

// Each value is atomic by itself only: reading two of them in a row can mix an older state with a
// newer one.
std::atomic<qint64> s_imagePageType{0};
std::atomic<qint64> s_videoPageType{0};
std::atomic<bool> s_isFixing{false};
std::atomic<bool> s_isEnhancing{false};
std::atomic<bool> s_isEnhancedFile{false};
std::atomic<bool> s_isAIExpandingPhoto{false};
std::atomic<bool> s_isEntryAIExpandPhoto{false};
std::atomic<bool> s_isCloudEnhance{false};
std::atomic<qint32> s_fileNum{0};
std::atomic<qint32> s_oversizeFileCount{0};
std::atomic<quint64> s_currentFunction{0};
std::atomic<quint64> s_currentNavigationType{0};
std::atomic<quint64> s_actionNameType{0};

// Guards both test sources below.
std::mutex s_freeSpaceMutex;
Utilities::FreeSpaceSource s_freeSpaceSource;
Utilities::VolumeIDSource s_volumeIDSource;

// Answers none when the space is unknown. The callers turn that into "not enough" or 0, or pass it
// on.
std::optional<quint64> volumeFreeSpace(const QString& path)
{
    Utilities::FreeSpaceSource source;
    {
        // The source is copied under the lock and called after its release, so a slow source
        // blocks nobody and may itself call the setter.
        std::lock_guard lock(s_freeSpaceMutex);
        source = s_freeSpaceSource;
    }
    if (source)
        return source(path);
    // QStorageInfo climbs to the nearest existing parent; only a path that exists names a volume.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    const qint64 available = info.bytesAvailable();
    // A negative count means unknown; cast to unsigned it would look like an enormous amount of
    // room.
    if (available < 0)
        return std::nullopt;
    return quint64(available);
}

} // namespace

QString Utilities::bundelName() { return Bundle::bundleName(); }

qint64 Utilities::imagePageType() { return s_imagePageType; }
void Utilities::setImagePageType(qint64 value) { s_imagePageType = value; }
qint64 Utilities::videoPageType() { return s_videoPageType; }
void Utilities::setVideoPageType(qint64 value) { s_videoPageType = value; }
bool Utilities::isFixing() { return s_isFixing; }
void Utilities::setIsFixing(bool value) { s_isFixing = value; }
bool Utilities::isEnhancing() { return s_isEnhancing; }
void Utilities::setIsEnhancing(bool value) { s_isEnhancing = value; }
bool Utilities::isEnhancedFile() { return s_isEnhancedFile; }
void Utilities::setIsEnhancedFile(bool value) { s_isEnhancedFile = value; }
bool Utilities::isAIExpandingPhoto() { return s_isAIExpandingPhoto; }
void Utilities::setIsAIExpandingPhoto(qint64 value) { s_isAIExpandingPhoto = value != 0; }
bool Utilities::isEntryAIExpandPhoto() { return s_isEntryAIExpandPhoto; }
void Utilities::setIsEntryAIExpandPhoto(qint64 value) { s_isEntryAIExpandPhoto = value != 0; }
bool Utilities::isCloudEnhance() { return s_isCloudEnhance; }
void Utilities::setIsCloudEnhance(bool value) { s_isCloudEnhance = value; }
qint32 Utilities::fileNum() { return s_fileNum; }
// Takes no value: it adds one in a single atomic step, so concurrent calls lose no count.
void Utilities::setFileNum() { ++s_fileNum; }
qint32 Utilities::oversizeFileCount() { return s_oversizeFileCount; }
// Adds to the total instead of replacing it: calls with 2 and then 3 leave 5.
void Utilities::setOversizeFileCount(qint32 count) { s_oversizeFileCount += count; }
quint64 Utilities::currentFunction() { return s_currentFunction; }
void Utilities::setCurrentFunction(quint64 value) { s_currentFunction = value; }
quint64 Utilities::currentNavigationType() { return s_currentNavigationType; }
void Utilities::setCurrentNavigationType(quint64 value) { s_currentNavigationType = value; }
quint64 Utilities::actionNameType() { return s_actionNameType; }
void Utilities::setActionNameType(quint64 value) { s_actionNameType = value; }

void Utilities::setFreeSpaceSourceForTesting(FreeSpaceSource source)
{
    std::lock_guard lock(s_freeSpaceMutex);
    s_freeSpaceSource = std::move(source);
}

bool Utilities::diskSpaceEnough()
{
    const auto free = volumeFreeSpace(Paths::homeDirectory());
    // Unknown space counts as not enough, and exactly 200000000 free bytes do not suffice either.
    return free && *free > 200000000ULL;
}

bool Utilities::diskSpaceEnough(const QString& path, qint64 compareSize)
{
    const auto free = volumeFreeSpace(path);
    // A negative compareSize becomes a huge unsigned number, so the answer is then no.
    return free && *free > quint64(compareSize);
}

bool Utilities::diskSpaceEnoughZipSize(const QString& path, qint64 zipSize)
{
    const auto free = volumeFreeSpace(path);
    if (!free)
        return false;
    const quint64 size = quint64(zipSize);
    // Five times a size this large does not fit in 64 bits; no volume has that much room.
    if (size > std::numeric_limits<quint64>::max() / 5)
        return false;
    // Strictly more than five times: a zipSize of 100000000 needs over 500000000 free bytes.
    return *free > size * 5;
}

// An empty path means the root volume. The answer is 0 both for a full volume and for one that
// cannot be queried.
qint64 Utilities::freeDiskSpace1(const QString& path)
{
    const auto free = volumeFreeSpace(path.isEmpty() ? QStringLiteral("/") : path);
    if (!free)
        return 0;
    const double value = double(*free);
    // An unsigned count can exceed the largest qint64, about 9.22e18, and casting such a double
    // would be undefined, so it is capped just below. The detour through double is exact up to
    // 2^53 bytes and rounded beyond.
    return value >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(value);
}

qint64 Utilities::freeDiskSpace()
{
    return freeDiskSpace1(QStringLiteral("/"));
}

namespace {

// Climbs one folder at a time: "/data/new/a.bin" gives "/data" when only that exists. A relative
// path is resolved against the current directory.
QString nearestExistingAncestor(const QString& path)
{
    // Cleaning resolves ".." and drops a trailing slash, so each step below really goes up one
    // level.
    QString current = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        // The root is its own parent; without this test the loop would not end if even that were
        // reported missing.
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

} // namespace

std::optional<quint64> Utilities::volumeFreeSpaceForPath(const QString& path)
{
    return volumeFreeSpace(nearestExistingAncestor(path.isEmpty() ? QStringLiteral("/") : path));
}

// Two paths with the same value lie on the same device. None means that the system could not
// answer.
std::optional<quint64> Utilities::volumeIDForPath(const QString& path)
{
    const QString existing = nearestExistingAncestor(path.isEmpty() ? QStringLiteral("/") : path);
    VolumeIDSource source;
    {
        std::lock_guard lock(s_freeSpaceMutex);
        source = s_volumeIDSource;
    }
    // The test source receives the existing ancestor, not the path the caller passed.
    if (source)
        return source(existing);
    struct stat info {};
    // stat follows symbolic links, so a link is counted to the volume of its target.
    if (::stat(QFile::encodeName(existing).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_dev);
}

void Utilities::setVolumeIDSourceForTesting(VolumeIDSource source)
{
    std::lock_guard lock(s_freeSpaceMutex);
    s_volumeIDSource = std::move(source);
}

// Cannot tell a full volume from an unknown one, since both give 0; volumeFreeSpaceForPath keeps
// them apart.
qint64 Utilities::freeDiskSpaceForPath(const QString& path)
{
    return freeDiskSpace1(nearestExistingAncestor(path.isEmpty() ? QStringLiteral("/") : path));
}

QString Utilities::volumeNameForPath(const QString& path)
{
    const QStorageInfo info(nearestExistingAncestor(path.isEmpty() ? QStringLiteral("/") : path));
    if (!info.isValid())
        return QStringLiteral("/");
    const QString name = info.name();
    // A volume without a label is shown by its mount point.
    return name.isEmpty() ? info.rootPath() : name;
}

QString Utilities::fileSizeStringFromBytes(quint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Strictly greater, so exactly 1024 bytes stay in B and 1048576 bytes read as 1024 in KB, not
    // 1 MB.
    if (bytes > 1024) {
        do {
            value /= 1024;
            ++unit;
        } while (value > 1024 && unit < 4);
    }
    const double rounded = std::round(value * 100) / 100;
    // The shortest form drops trailing zeros and uses the locale's decimal sign: 1536 bytes become
    // "1.5 KB" in English.
    const QString number = QLocale().toString(rounded, 'f', QLocale::FloatingPointShortest);
    return QStringLiteral("%1 %2").arg(number, QString::fromLatin1(units[unit]));
}

// Changes unit at the exact power of 1024 and keeps three decimals: 1536 gives "1.500 KB" and 1000
// gives "1000 bytes".
QString Utilities::formattedFileSize(quint64 n)
{
    if (n >= 1073741824ULL)
        return QString::asprintf("%.3f GB", double(n) / 1073741824.0);
    if (n >= 1048576ULL)
        return QString::asprintf("%.3f MB", double(n) / 1048576.0);
    if (n >= 1024ULL)
        return QString::asprintf("%.3f KB", double(n) / 1024.0);
    return QString::asprintf("%llu bytes", static_cast<unsigned long long>(n));
}

QString Utilities::convertLonglongSizeToGMB(qint64 bytes)
{
    // The same file must read the same on every page (a card, the history, the preview): one
    // size text, 1024-based, everywhere a size is shown.
    return convertFileSizeToGMB(bytes);
}

QString Utilities::convertFileSizeToGMB(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    if (bytes >= 1024) {
        // Inclusive, unlike fileSizeStringFromBytes: 1024 bytes read "1.00 KB". The unit stops at
        // TB, so larger sizes only get a larger number, and a negative size stays in B.
        while (value >= 1024 && unit < 4) {
            value /= 1024;
            ++unit;
        }
    }
    return QString::asprintf("%.2f %s", value, units[unit]);
}

// Limits the longer side to maxPixelSize, never enlarges, and takes 0 as no limit. A failed read
// gives a null image.
QImage Utilities::createImageSourceThumbnail(QImageReader& source, quint64 maxPixelSize)
{
    // A rotation stored in the file is not applied; the image comes out as its pixels are stored.
    source.setAutoTransform(false);
    const QSize full = source.size();
    if (full.isValid() && maxPixelSize > 0) {
        const qint64 longSide = std::max(full.width(), full.height());
        if (quint64(longSide) > maxPixelSize) {
            // Set before reading, so the reader delivers the small size directly: 4000 by 3000
            // with a limit of 1000 has scale 0.25 and gives 1000 by 750. The lower bound of 1
            // keeps a very thin image from losing a side.
            const double scale = double(maxPixelSize) / double(longSide);
            source.setScaledSize(QSize(std::max(1, int(std::lround(full.width() * scale))),
                                       std::max(1, int(std::lround(full.height() * scale)))));
        }
    }
    QImage image = source.read();
    // Covers readers that cannot tell the size before decoding; their image arrives in full and is
    // reduced here.
    if (!image.isNull() && maxPixelSize > 0
        && quint64(std::max(image.width(), image.height())) > maxPixelSize) {
        image = image.scaled(int(maxPixelSize), int(maxPixelSize), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    return image;
}

QImage Utilities::createThumbnailWithPath(const QString& path, quint64 maxPixelSize)
{
    struct stat st {};
    // Only regular files: reading a FIFO or a device would block the caller.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    QImageReader reader(path);
    return createImageSourceThumbnail(reader, maxPixelSize);
}

QString Utilities::displayDate(const std::optional<QDateTime>& date)
{
    if (!date)
        return {};
    // Takes the date in the value's own time zone, without converting it to local time.
    return date->date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString Utilities::timestampString()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the Unix epoch; "%f" then writes six decimals.
    const double seconds = std::chrono::duration<double>(now).count();
    return QString::asprintf("%f", seconds);
}

qint64 Utilities::qe_displayCopyrightYearFromBaseYear(qint64 baseYear)
{
    return qe_displayCopyrightYearFromBaseYear(baseYear, QDateTime::currentDateTime());
}

// Shows the next year already from 23:59:59 on 16 December, local time: noon on 16 December 2024
// gives 2024, and 17 December 2024 gives 2025.
qint64 Utilities::qe_displayCopyrightYearFromBaseYear(qint64 baseYear, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const int year = local.date().year();
    // Catches a clock far behind: with base year 2025 and a clock in 1970 the answer is 2025.
    if (qint64(year) + 1 < baseYear)
        return baseYear;
    const QDateTime threshold(QDate(year, 12, 16), QTime(23, 59, 59), local.timeZone());
    return local >= threshold ? year + 1 : year;
}

// The result holds a map for a JSON object but a list for an array, so callers need to check its
// type. Empty or malformed text gives an invalid variant, and only the malformed one logs a
// warning.
QVariant Utilities::jsonStringToDictionary(const QString& text)
{
    if (text.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "jsonStringToDictionary: parse failed:" << error.errorString();
        return {};
    }
    if (doc.isObject())
        return doc.object().toVariantMap();
    if (doc.isArray())
        return doc.array().toVariantList();
    return {};
}

QString Utilities::dictionaryTojsonString(const QVariantMap& object)
{
    const QJsonObject json = QJsonObject::fromVariantMap(object);
    QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed();
    // Removes only the layout's line breaks, since those inside strings are already escaped. The
    // indentation stays: a map with a = 1 gives {    "a": 1}.
    text.remove(QLatin1Char('\n'));
    return text;
}

void delay(double seconds, std::function<void()> block)
{
    delay(seconds, DispatchQueue::main(), std::move(block));
}

void delay(double seconds, DispatchQueue& queue, std::function<void()> block)
{
    // A negative delay counts as 0, and fractions are rounded to whole milliseconds: 1.5 gives
    // 1500.
    const auto ms = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0));
    queue.asyncAfter(ms, std::move(block));
}

void removeItemNoFollow(const QString& path)
{
    if (path.isEmpty())
        return;
    struct stat st {};
    // lstat looks at the link itself, so a link to a folder takes the QFile::remove branch and its
    // target stays. A path that cannot be examined is left alone, without a report.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively(); // removes links inside as links, never their targets
    else
        QFile::remove(path);
}

// Looks up in two steps: the SiteTag text picks the entry in the mainPid table of the info
// dictionary. A failed check on the way gives an empty string.
QString Utilities::mainPid()
{
    static const QStringList tags{QStringLiteral("Zorvik"), QStringLiteral("ZorvikNet"),
                                  QStringLiteral("ZorvikNetBing"), QStringLiteral("KWT"),
                                  QStringLiteral("KWTSoftware")};
    const QVariant tagValue = Bundle::objectForInfoDictionaryKey(QStringLiteral("SiteTag"));
    if (tagValue.typeId() != QMetaType::QString || !tags.contains(tagValue.toString()))
        return {};
    const QVariant table = Bundle::objectForInfoDictionaryKey(QStringLiteral("mainPid"));
    if (table.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant entry = table.toMap().value(tagValue.toString());
    // An entry stored as a number instead of text is refused.
    if (entry.typeId() != QMetaType::QString)
        return {};
    const QString text = entry.toString();
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    // Digits only: "12a" or an empty entry gives an empty string.
    return decimal.match(text).hasMatch() ? text : QString();
}
