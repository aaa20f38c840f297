/*
 * Reads a file's metadata once, in the constructor, and keeps it beside the state of its
 * enhancement. The kind selects one of four readers, and each fills the fields it can and leaves a
 * fallback where reading fails, so a damaged file still yields a usable model. Once the reader is
 * done the object is handed to the main thread. The per-model tallies are shared by all instances,
 * and the current file kind and selected model decide which one an instance counts in.
 */
#include "Model/FileModel.h"

#include <cmath>

#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtDebug>

#include "MediaAsset.h"
#include "Model/EnhancdModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/QeZirozazevData.h"
#include "Model/SharedObject.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {

// Static storage starts these at zero. Being atomic, each can be raised or read from any thread
// without a lock.
std::atomic<qint32> s_tallies[FileModel::TallyCount];

// Size attribute of a path, following a final symbolic link; 0 when it cannot be read. A FIFO or
// a device answers 0 without being opened.
qint64 fileSizeAttribute(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

// Size attribute of a folder entry itself: links are counted as links, never followed.
qint64 entrySizeAttribute(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

// 1920 and 1080 give "1920X1080", with a capital X and no decimals.
QString dimensionsText(double w, double h)
{
    return QString::asprintf("%.0fX%.0f", w, h);
}

} // namespace

FileModel::FileModel() = default;

FileModel::FileModel(const QString& path, RepairFileType fileType)
{
    m_isCompleteEnhanced = false;
    switch (fileType) {
    case VideoRepair:
        generateVideoFileModel(path);
        break;
    case PhotoRepair:
        generateImageFileModel(path);
        break;
    case DocumentRepair:
        generateDocumentFileModel(path);
        break;
    default:
        generateAudioFileModel(path);
        break;
    }
    // Must stay last: Qt lets an object be pushed to another thread just from the one it lives in,
    // and the readers above still write its fields without a lock.
    moveToMainThread(this);
}

FileModel::~FileModel() = default;

std::shared_ptr<FileModel> FileModel::create(const QString& path, RepairFileType fileType)
{
    return makeSharedObject<FileModel>(path, fileType);
}

std::shared_ptr<FileModel> FileModel::create()
{
    auto model = makeSharedObject<FileModel>();
    // The plain constructor does not change threads, unlike the reading one, so it is done here.
    moveToMainThread(model.get());
    return model;
}

QString FileModel::fileSize() const
{
    return Utilities::convertLonglongSizeToGMB(m_bytes);
}

void FileModel::setThumbnail(const QImage& image)
{
    m_thumbnail = image;
    m_thumbnailSize = image.isNull() ? QSizeF() : QSizeF(image.size());
}

void FileModel::setRepairing(bool value)
{
    // Stored before the signal, so a slot that calls repairing() sees the new value. The signal is
    // sent even when the value has not changed.
    m_repairing = value;
    emit repairingChanged(value);
}

QSizeF FileModel::size() const
{
    // A QSizeF is two doubles; without the lock a reader could pair the width of one write with
    // the height of another.
    std::lock_guard lock(m_sizeMutex);
    return m_size;
}

void FileModel::setSize(const QSizeF& value)
{
    std::lock_guard lock(m_sizeMutex);
    m_size = value;
}

// 3725.4 s gives "01:02:05". Hours are not wrapped at 24 or cut to two digits, so 360000 s reads
// "100:00:00".
QString FileModel::durationText(double seconds)
{
    // Rounded once and then split, so 59.6 s reads 00:01:00 rather than 00:00:00.
    const qint64 total = std::llround(float(seconds));
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
}

void FileModel::generateVideoFileModel(const QString& path)
{
    m_fileType = VideoRepair;
    m_filePath = path;
    // The fallback text goes in first, so whichever step below finds nothing leaves its field
    // readable.
    const QString unknown = localizedString("Unknown");
    m_duration = unknown;
    m_dimensions = unknown;
    m_deviceModel = unknown;
    m_dimensionsSize = 0;
    m_enhanceDuration = 0;

    MediaAsset asset(path);
    const QString model = asset.metadataModel();
    if (!model.isEmpty())
        m_deviceModel = model;

    const QImage frame = asset.imageAtTimeZero();
    if (!frame.isNull()) {
        const double w = frame.width();
        const double h = frame.height();
        // The smaller ratio keeps the whole frame inside 160 x 90 with its proportions, and a
        // smaller frame is enlarged. 1080 x 1920 gives a scale of 0.046875, so 50.625 x 90 points.
        const double scale = std::min(160.0 / w, 90.0 / h);
        const QSizeF fitted(w * scale, h * scale);
        // Rounded to whole pixels, here 51 x 90. The floor of 1 matters for extreme shapes: 4000 x
        // 10 fits as 160 x 0.4, which would round to a height of 0 and an empty image.
        const QSize pixels(std::max(1, int(std::lround(fitted.width()))),
                           std::max(1, int(std::lround(fitted.height()))));
        m_thumbnail = frame.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Set directly rather than through setThumbnail, which would record the rounded pixel size
        // in place of the exact fitted one.
        m_thumbnailSize = fitted;
    }

    const double seconds = asset.durationSeconds();
    // The test is on the float value, so a zero, negative or NaN length keeps "Unknown" and an
    // enhancement duration of 0.
    if (float(seconds) > 0) {
        m_duration = durationText(seconds);
        m_enhanceDuration = double(float(seconds));
    }

    // Without a video track the size stays the invalid default QSizeF, the pixel count stays 0 and
    // the text stays "Unknown".
    if (asset.hasVideoTrack()) {
        const QSize natural = asset.videoNaturalSize();
        const double w = natural.width();
        const double h = natural.height();
        setSize(QSizeF(w, h));
        m_dimensions = dimensionsText(w, h);
        m_dimensionsSize = quint64(w * h);
    }
    m_bytes = fileSizeAttribute(path);
}

void FileModel::generateImageFileModel(const QString& path)
{
    m_fileType = PhotoRepair;
    m_filePath = path;
    m_isEnhanced = false;

    qint64 w = 0;
    qint64 h = 0;
    // Dimensions, thumbnail and camera model are read just when this holds; the byte size below is
    // taken either way.
    const bool readable = MediaAsset::isRegularFile(path);
    if (readable) {
        QImageReader reader(path);
        reader.setAutoTransform(false);
        const QSize pixels = reader.size();
        if (pixels.isValid()) {
            w = pixels.width();
            h = pixels.height();
        }
        // EXIF orientations 5 to 8 turn the picture by 90 degrees: report it as displayed.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            std::swap(w, h);
    }
    if (w != 0 && h != 0) {
        m_dimensions = dimensionsText(double(w), double(h));
        m_dimensionsSize = quint64(w) * quint64(h);
        setSize(QSizeF(double(w), double(h)));
    } else {
        m_dimensions = localizedString("Unknown");
        m_dimensionsSize = 0;
    }
    m_bytes = fileSizeAttribute(path);

    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("cr2") || extension == QLatin1String("arw")
        || extension == QLatin1String("cr3")) {
        qInfo() << "raw camera file gets no thumbnail:" << path;
    } else if (readable) {
        const QImage thumbnail = Utilities::createThumbnailWithPath(path, 120);
        if (!thumbnail.isNull()) {
            setThumbnail(thumbnail);
            qInfo() << "image thumbnail made for" << path;
        } else {
            qInfo() << "no image thumbnail for" << path;
        }
    }
    m_deviceModel = readable ? MediaAsset::exifCameraModel(path) : QString();
    // Turns a null string into an empty, non-null one, so isNull() is false afterwards whether or
    // not a camera model was found.
    if (m_deviceModel.isNull())
        m_deviceModel = QLatin1String("");
}

void FileModel::generateDocumentFileModel(const QString& path)
{
    m_fileType = DocumentRepair;
    m_filePath = path;
    m_isEnhanced = false;

    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning() << "file or folder does not exist:" << path;
    } else if (info.isDir()) {
        qint64 sum = 0;
        // The walk never follows links: a link is counted by its own size and not entered.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir root(path);
        while (it.hasNext()) {
            const QString entry = it.next();
            // The path is compared relative to the root, so just the top folder's .DS_Store is
            // skipped; one in a subfolder is counted.
            if (root.relativeFilePath(entry) == QLatin1String(".DS_Store"))
                continue;
            sum += entrySizeAttribute(entry);
        }
        m_bytes = sum;
    } else {
        m_bytes = fileSizeAttribute(path);
    }
    const QString extension = info.suffix();
    m_currentFileType = extension.isEmpty() ? localizedString("Folder") : extension;
}

void FileModel::generateAudioFileModel(const QString& path)
{
    m_fileType = AudioRepair;
    m_filePath = path;
    const QString unknown = localizedString("Unknown");
    m_duration = unknown;
    m_dimensions = unknown;

    MediaAsset asset(path);
    const QImage art = asset.artwork();
    if (!art.isNull())
        setThumbnail(art);
    const double seconds = asset.durationSeconds();
    // Unlike the video reader, this one leaves the enhancement duration at 0.
    if (float(seconds) > 0)
        m_duration = durationText(seconds);
    m_bytes = fileSizeAttribute(path);
}

// Maps the selected model to its slot in s_tallies. Model 0 alone has two slots, chosen by the
// file's kind at the time of the call, so changing the kind or model between counting and reading
// can address another slot.
int FileModel::tallyIndex() const
{
    switch (m_selectedModel) {
    case 0:
        return (m_fileType == PhotoEnhance || m_fileType == PhotoColor)
                   ? QeZirozazevDataModeTypeDEOLDIFY_Num
                   : QeVideoDataModeTypeDEOLDIFY_Num;
    case 1: return QeZirozazevDataModeTypeDENOISING_Num;
    case 2: return QeZirozazevDataModeTypeFACE_DETECTOR_Num;
    case 3: return QeZirozazevDataModeTypeFACE_ENHANCEMENT_Num;
    case 4: return QeZirozazevDataModeTypeGENERALx4_Num;
    case 5: return QeZirozazevDataModeTypeANIME_Num;
    case 6: return QeZirozazevDataModeTypeFAST_FACE_Num;
    case 7: return QeZirozazevDataModeTypeFAST2_Num;
    default: return -1;
    }
}

void FileModel::reastModelNum(qint64)
{
    // Each counter is cleared on its own, so a count made meanwhile on another thread may survive
    // in one slot.
    for (auto& tally : s_tallies)
        tally = 0;
}

void FileModel::setFileEnhancedNumber()
{
    const int index = tallyIndex();
    // A model number outside 0 to 7 has no slot: it is not counted here, and getEnhancedNumber
    // answers 0 for it.
    if (index >= 0)
        ++s_tallies[index];
}

qint32 FileModel::getEnhancedNumber() const
{
    const int index = tallyIndex();
    return index >= 0 ? s_tallies[index].load() : 0;
}

qint32 FileModel::tally(Tally which)
{
    // TallyCount is the number of slots and not a slot itself, so it answers 0 instead of reading
    // past the array.
    return which < TallyCount ? s_tallies[which].load() : 0;
}
