/*
 * Turns one repair record into what a table row shows: kind, name, size, icon and thumbnail. Size
 * and thumbnail come from a display file chosen among the record's results, while the name and the
 * extension behind the icon prefer the record's own path and use the display file's only when that
 * is empty. A null record is accepted throughout: it counts as kind 8, has an empty name and zero
 * bytes, and ends at the folder image.
 */
#include "ViewController/RepairRecordViewController/RepairedFileModelRepairRecord.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>

#include "Model/RepairedFileModel.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Utilities.h"

namespace {

struct ExtensionIcon
{
    QStringList extensions;
    const char* name;
};

// Matching is case-sensitive against upper-case entries, so the caller must upper-case the
// extension first: "DOCX" gives file.word, while "docx" would fall through to file.other.
QString documentIconName(const QString& extension)
{
    static const QList<ExtensionIcon> rows = {
        {{"DOCX", "DOC", "DOCM", "DOTM"}, "file.word"},
        {{"PPTX", "PPT", "PPTM", "POTM"}, "file.ppt"},
        {{"XLSX", "XLS", "XLSM", "XLTM"}, "file.excel"},
        {{"PDF"}, "file.pdf"},
        {{"PSB"}, "file.psb"},
        {{"PSD"}, "file.psd"},
        {{"ZIP"}, "file.zip"},
        {{"AI"}, "file.ai"},
    };
    for (const auto& row : rows) {
        if (row.extensions.contains(extension))
            return QString::fromLatin1(row.name);
    }
    return QStringLiteral("file.other");
}

// Expects an upper-case extension too; an empty or unlisted one gets the general audio icon.
QString audioIconName(const QString& extension)
{
    if (extension == QLatin1String("WAV"))
        return QStringLiteral("file.wav");
    if (extension == QLatin1String("MP3"))
        return QStringLiteral("file.mp3");
    if (extension == QLatin1String("M4A"))
        return QStringLiteral("file.m4a");
    return QStringLiteral("file.audio");
}

// The record's own path when it has one, else the display file's.
QString namingPath(const std::shared_ptr<RepairedFileModel>& record, const std::shared_ptr<FileModel>& display)
{
    const QString own = record ? record->filePath() : QString();
    if (!own.isEmpty() || !display)
        return own;
    return display->filePath();
}

// Documents are left out, so they show the icon for their extension even if their display file
// carries a thumbnail.
bool usesThumbnail(RepairFileType kind)
{
    return kind == VideoRepair || kind == PhotoRepair || kind == AudioRepair;
}

} // namespace

RepairRecordFilterType RepairedFileModelRepairRecord::repairRecordFilterType(const std::shared_ptr<RepairedFileModel>& record)
{
    return RepairRecordFilter::forKind(record ? record->fileType() : RepairFileType(8));
}

QString RepairedFileModelRepairRecord::repairRecordTypeText(const std::shared_ptr<RepairedFileModel>& record)
{
    return RepairRecordFilter::rawValue(repairRecordFilterType(record));
}

// Each list is tried only while nothing has been found. A fix result of 0 with an empty advanced
// list therefore still falls through to the recovery files, and any other fix result skips the
// advanced list even if it has entries.
std::shared_ptr<FileModel> RepairedFileModelRepairRecord::repairRecordDisplayFile(
    const std::shared_ptr<RepairedFileModel>& record)
{
    if (!record)
        return nullptr;
    // The lists hold FileModels only, so no element needs filtering out beyond null entries.
    const auto firstOf = [](const QList<std::shared_ptr<FileModel>>& files) -> std::shared_ptr<FileModel> {
        for (const auto& file : files) {
            if (file)
                return file;
        }
        return nullptr;
    };
    std::shared_ptr<FileModel> file;
    if (record->fixResult() == 0)
        file = firstOf(record->advanceRepairedFiles());
    if (!file)
        file = firstOf(record->recoveryFiles());
    if (!file)
        file = firstOf(record->repairedFiles());
    // The cast shares ownership with the record, so a non-null record gives a non-null display
    // file.
    return file ? file : std::static_pointer_cast<FileModel>(record);
}

QString RepairedFileModelRepairRecord::repairRecordName(const std::shared_ptr<RepairedFileModel>& record)
{
    const auto display = repairRecordDisplayFile(record);
    return QFileInfo(namingPath(record, display)).fileName();
}

QString RepairedFileModelRepairRecord::repairRecordSizeText(const std::shared_ptr<RepairedFileModel>& record)
{
    const auto display = repairRecordDisplayFile(record);
    return Utilities::convertFileSizeToGMB(display ? display->bytes() : 0);
}

QString RepairedFileModelRepairRecord::repairRecordIconName(const std::shared_ptr<RepairedFileModel>& record)
{
    const auto display = repairRecordDisplayFile(record);
    // Only the part after the last dot counts: "report.v2.docx" gives "DOCX". A name without a dot
    // gives an empty text and so the general icon of its kind.
    const QString extension = QFileInfo(namingPath(record, display)).suffix().toUpper();
    switch (record ? record->fileType() : RepairFileType(8)) {
    case VideoRepair:
        return QStringLiteral("file.video");
    case PhotoRepair:
        return QStringLiteral("file.img");
    case AudioRepair:
        return audioIconName(extension);
    case DocumentRepair:
        return documentIconName(extension);
    default:
        return {};
    }
}

QImage RepairedFileModelRepairRecord::repairRecordThumbnail(const std::shared_ptr<RepairedFileModel>& record)
{
    if (record && usesThumbnail(record->fileType())) {
        // The display file needs no null check here because the record was just found to be
        // non-null.
        const QImage thumbnail = repairRecordDisplayFile(record)->thumbnail();
        if (!thumbnail.isNull())
            return thumbnail;
    }
    const QString name = repairRecordIconName(record);
    return name.isEmpty() ? folderImage() : imageNamed(name);
}

QImage RepairedFileModelRepairRecord::folderImage()
{
    QStyle* style = QApplication::style();
    if (!style)
        return {};
    return style->standardIcon(QStyle::SP_DirIcon).pixmap(64, 64).toImage();
}
