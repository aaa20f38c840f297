#pragma once
// What the history page shows of a record: which file stands for it, its name, kind text, size
// text and icon. Computed anew on every call from the record's guarded accessors (the repair
// queue may still change a listed record); nothing is cached. Main thread (icons read images).
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

#include "ViewController/RepairRecordViewController/RepairRecordFilterType.h"

class FileModel;
class RepairedFileModel;

class RepairedFileModelRepairRecord
{
public:
    RepairedFileModelRepairRecord() = delete;

    static RepairRecordFilterType repairRecordFilterType(const std::shared_ptr<RepairedFileModel>& record);
    // The English kind word ("Video", "Image", "Document", "Audio", "All"), not localized.
    static QString repairRecordTypeText(const std::shared_ptr<RepairedFileModel>& record);
    // The first advanced result when the advanced repair succeeded, else the first recovery file,
    // else the first quick-repair result; the record itself when it has no result at all.
    static std::shared_ptr<FileModel> repairRecordDisplayFile(const std::shared_ptr<RepairedFileModel>& record);
    static QString repairRecordName(const std::shared_ptr<RepairedFileModel>& record);
    static QString repairRecordSizeText(const std::shared_ptr<RepairedFileModel>& record);
    // The named image that stands for the record when no thumbnail is used, or an empty text
    // for the folder image (kinds other than the four repair kinds).
    static QString repairRecordIconName(const std::shared_ptr<RepairedFileModel>& record);
    // The display file's thumbnail where the kind uses one, else the named image; the folder
    // image for the other kinds. Null only when a named image is missing (the row then shows
    // the folder image).
    static QImage repairRecordThumbnail(const std::shared_ptr<RepairedFileModel>& record);
    // The platform's folder image.
    static QImage folderImage();
};
