#pragma once
// Everything one health report shows, decided once when the report opens: the heading, the
// before and after cards, the action at the bottom and the analytics labels of the report. The
// window, the view and the cards only display it. Plain value; main thread (images are loaded
// by name).
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

#include "Model/RepairFileType.h"

class FileViewModel;

struct RepairHealthReport
{
    struct Column
    {
        enum class Status { damaged, repaired };
        // status: the lines carry the column's status icon; fallbackWarning: the yellow warning,
        // used when no cause could be derived from the issue codes.
        enum class DetailIconStyle { status, fallbackWarning };

        QString title;
        QString progressText;
        double progress = 0;
        QString detailsTitle;
        QStringList details;
        QString previewTitle;
        QImage previewImage;
        QImage previewPlaceholderImage;
        bool showsVideoPlayOverlay = false;
        bool showsPreviewFailureState = false;
        // When set, a click on the preview opens the preview sheet of this file.
        std::shared_ptr<FileViewModel> previewFile;
        Status status = Status::damaged;
        DetailIconStyle detailIconStyle = DetailIconStyle::status;
    };

    enum class PrimaryAction { save, advancedRepair, feedbackExpert };

    QString title;
    QImage headerIcon;
    Column beforeRepair;
    Column afterRepair;
    PrimaryAction primaryAction = PrimaryAction::save;
    QStringList reportGA;

    // damagePercent and completePercent above 100 count as 100. Only the first three issue codes
    // are read; unknown ones among them are dropped. A previewFile without a source analysis
    // gets a before card that says the damage is unknown instead of an invented figure; one whose
    // analysis was cut short says the file was not fully checked. A failed repair's after card is
    // in the damage colours, its bar reads that the repair failed, and its first line is the cause
    // the service gave (previewFile's failure code) when there is one.
    static RepairHealthReport make(RepairFileType fileType, quint64 damagePercent, quint64 completePercent,
                                   bool repairSucceeded, const QStringList& issueCodeValues,
                                   const QImage& beforePreviewImage, const QImage& afterPreviewImage,
                                   const QString& fileExtension, bool shouldUseFeedbackExpert,
                                   const std::shared_ptr<FileViewModel>& previewFile);
    // The fixed sample report; both images default to "PhotoPreViewImage1".
    static RepairHealthReport placeholder();
    static RepairHealthReport placeholder(const QImage& beforePreviewImage, const QImage& afterPreviewImage);

    // The button title and the hint line above it, per action.

    static QString actionTitle(PrimaryAction action);
    static QString actionHintText(PrimaryAction action);
};
