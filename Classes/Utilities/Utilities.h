#pragma once
// Process-wide shell state (main window, sheet stack, tool page types, busy flags, a running
// file number) and small helpers (disk space, size texts, thumbnails, dates, JSON).
//
// Windows and the sheet stack are main-thread only. The flags are atomic because the repair
// engine writes isFixing from its queue; the size, date and JSON helpers are safe anywhere.
#include <QImage>
#include <QString>
#include <QVariant>
#include <QtContainerFwd>

#include <chrono>
#include <functional>
#include <optional>

class DispatchQueue;
class QDateTime;
class QDialog;
class QImageReader;
class QWidget;

class Utilities
{
public:
    Utilities() = delete;

    // Windows and sheets (main thread). The main window is the bottom of the sheet stack and
    // currentSheet its top; whoever closes a sheet resets currentSheet to the sheet's parent.
    static QWidget* mainWindow();
    static void setMainWindow(QWidget* window);
    static QWidget* currentSheet();
    static void setCurrentSheet(QWidget* sheet);
    // Opens the dialog window-modal (open(), no nested event loop) on the current sheet, or on the
    // main window when there is none, and makes it the new top. completion gets the dialog's
    // result code when it finishes.
    static void beginSheet(QDialog* sheet, std::function<void(int)> completion = {});

    static QString bundelName();
    // Mounted disk images do not exist on this platform.
    static bool isStartedFromDmg() { return false; }

    // Navigation state of the process, written on the main thread and read by the repair engine
    // on its queue: the file kind of the tool in use (RepairFileType), the sidebar page last
    // chosen and where the account window was last opened from.
    static quint64 currentFunction();
    static void setCurrentFunction(quint64 value);
    static quint64 currentNavigationType();
    static void setCurrentNavigationType(quint64 value);
    static quint64 actionNameType();
    static void setActionNameType(quint64 value);

    // Page types of the photo and video tools: 0 repair, 1 enhance, 2 colorize.
    static qint64 imagePageType();
    static void setImagePageType(qint64 value);
    static qint64 videoPageType();
    static void setVideoPageType(qint64 value);

    static bool isFixing();
    static void setIsFixing(bool value);
    static bool isEnhancing();
    static void setIsEnhancing(bool value);
    // Whether a stopped photo enhancement left its file on the enhancer's page (set on the stop;
    // the home page clears it when it removes the photo enhancer's files).
    static bool isEnhancedFile();
    static void setIsEnhancedFile(bool value);
    static bool isAIExpandingPhoto();
    static void setIsAIExpandingPhoto(qint64 value);
    static bool isEntryAIExpandPhoto();
    static void setIsEntryAIExpandPhoto(qint64 value);
    static bool isCloudEnhance();
    static void setIsCloudEnhance(bool value);

    // Running number of the files imported for enhancement; setFileNum adds one.
    static qint32 fileNum();
    static void setFileNum();
    // Enhancement imports refused as too large so far; setOversizeFileCount adds count. Any
    // thread.
    static qint32 oversizeFileCount();
    static void setOversizeFileCount(qint32 count);

    // Disk space. Free space is that of the volume holding the path; an unreadable volume counts
    // as not enough.
    static bool diskSpaceEnough();
    static bool diskSpaceEnough(const QString& path, qint64 compareSize);
    static bool diskSpaceEnoughZipSize(const QString& path, qint64 zipSize);
    static qint64 freeDiskSpace1(const QString& path);
    static qint64 freeDiskSpace();
    // The volume a path lives on, or will live on once made: that of its nearest existing
    // ancestor. Free space as freeDiskSpace1 (0 when unreadable; the test source is asked with
    // that ancestor); the name is the volume's label, else its mount point.
    static qint64 freeDiskSpaceForPath(const QString& path);
    static QString volumeNameForPath(const QString& path);
    // Tests replace the volume query; nullptr restores QStorageInfo.
    using FreeSpaceSource = std::function<std::optional<quint64>(const QString& path)>;
    static void setFreeSpaceSourceForTesting(FreeSpaceSource source);
    // Free space of the volume holding path (that of its nearest existing ancestor); absent when
    // unreadable. The test source is asked with that ancestor.
    static std::optional<quint64> volumeFreeSpaceForPath(const QString& path);
    // The number of the volume holding path: st_dev of its nearest existing ancestor; absent when
    // it cannot be read. Tests replace the query (asked with that ancestor); nullptr restores it.
    static std::optional<quint64> volumeIDForPath(const QString& path);
    using VolumeIDSource = std::function<std::optional<quint64>(const QString& path)>;
    static void setVolumeIDSourceForTesting(VolumeIDSource source);

    // Size texts.
    static QString formattedFileSize(quint64 bytes);          // 1024-based, "%.3f GB" ...
    static QString convertLonglongSizeToGMB(qint64 bytes);    // the same text as convertFileSizeToGMB
    static QString convertFileSizeToGMB(qint64 bytes);        // "%.2f %@", 1024-based, B to TB
    // "1,024 B", "1.5 KB", "300 MB": 1024-based, at most two fraction digits, in the user's
    // locale (grouping included). Counts up to 1024 stay in the smaller unit.
    static QString fileSizeStringFromBytes(quint64 bytes);

    // Thumbnails: the image scaled so that its long side is at most maxPixelSize, without
    // applying the EXIF orientation; null when the image cannot be read.
    static QImage createImageSourceThumbnail(QImageReader& source, quint64 maxPixelSize);
    static QImage createThumbnailWithPath(const QString& path, quint64 maxPixelSize);

    // Dates and names.
    static QString displayDate(const std::optional<QDateTime>& date); // null QString for none
    static QString timestampString();
    static qint64 qe_displayCopyrightYearFromBaseYear(qint64 baseYear);
    static qint64 qe_displayCopyrightYearFromBaseYear(qint64 baseYear, const QDateTime& now);

    // The build's product id for the cloud API: the entry of the information dictionary's
    // "mainPid" table for the site tag, one of "Zorvik", "ZorvikNet", "ZorvikNetBing", "KWT" and
    // "KWTSoftware", as decimal text. Null for any other tag or an entry that is not a number text.
    static QString mainPid();

    // JSON. jsonStringToDictionary answers the parsed object or array, or an invalid QVariant for
    // an empty text or a parse failure (logged). dictionaryTojsonString answers a one-line text.
    static QVariant jsonStringToDictionary(const QString& text);
    static QString dictionaryTojsonString(const QVariantMap& object);
};

// Runs block on queue (the main queue by default) after the given seconds, measured on the
// dispatch clock. Cannot be cancelled.
void delay(double seconds, std::function<void()> block);
void delay(double seconds, DispatchQueue& queue, std::function<void()> block);

// Removes a file or a folder with its contents. A symbolic link is removed as a link: nothing
// it points to is touched. Missing paths are fine; errors are ignored.
void removeItemNoFollow(const QString& path);
