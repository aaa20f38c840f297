/*
 * Turns the outcome of one repair into display data: a title, an icon, a column for the state
 * before, a column for the state after, one primary action and a list of report strings. Inputs
 * are first clamped and translated, then each column is filled with general values, and later
 * blocks overwrite these where the analysis is absent or incomplete or the repair failed, so the
 * order of those blocks matters. No state is kept between calls. Texts are localized while the
 * report is built, so an existing report keeps its language.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

#include "Interface/RepairReportAnalysisResult.h"
#include "Interface/RepairReportIssueType.h"
#include "Model/FileViewModel.h"
#include "Model/RepairFailureCause.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {

// Yields a name only; the caller loads the image. Documents and unrecognised kinds share the
// default icon.
QString headerIconName(RepairFileType fileType)
{
    switch (fileType) {
    case VideoRepair: return QStringLiteral("repairView.video");
    case PhotoRepair: return QStringLiteral("repairView.image");
    case AudioRepair: return QStringLiteral("repairView.audio");
    default: return QStringLiteral("repairView.doc");
    }
}

// Needs a running QApplication and the GUI thread, because it goes through the application style
// and a QPixmap. The 64 by 64 is a requested size; the style may supply a smaller picture.
QImage folderImage()
{
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(64, 64).toImage();
}

// The file-kind icon both cards show when there is no thumbnail. The lists are whole upper-case
// extensions, tested in order.
QImage fileKindIcon(RepairFileType fileType, const QString& fileExtension)
{
    // Matching ignores case but expects no leading dot: "pdf" and "PDF" both give "file.pdf",
    // while ".pdf" falls through to "file.oth".
    const QString ext = fileExtension.toUpper();
    const QString lower = fileExtension.toLower();
    const auto in = [&ext](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&ext](const char* n) { return ext == QLatin1String(n); });
    };
    switch (fileType) {
    case VideoRepair: return imageNamed(QStringLiteral("file.vid"));
    case PhotoRepair: return imageNamed(QStringLiteral("file.img"));
    case DocumentRepair:
        if (in({"DOCX", "DOC", "DOCM", "DOTM"}))
            return imageNamed(QStringLiteral("file.wor"));
        if (in({"PPTX", "PPT", "PPTM", "POTM"}))
            return imageNamed(QStringLiteral("file.ppt"));
        if (in({"XLSX", "XLS", "XLSM", "XLTM"}))
            return imageNamed(QStringLiteral("file.exc"));
        // These extensions have an icon of their own, named after the lower-case extension, so
        // adding one here also requires an image resource with that name.
        if (in({"PDF", "PSB", "PSD", "ZIP", "AI"}))
            return imageNamed(QStringLiteral("file.") + lower);
        return imageNamed(QStringLiteral("file.oth"));
    case AudioRepair:
        if (in({"WAV", "MP3", "M4A"}))
            return imageNamed(QStringLiteral("file.") + lower);
        return imageNamed(QStringLiteral("file.aud"));
    default: return folderImage();
    }
}

QString percentText(const char* label, quint64 value)
{
    // The number is put into the literal alone, before the label is joined on, so a percent sign
    // or placeholder in a translation is left untouched. Only the "%1" is replaced; the last "%"
    // stays, as in "Integrity: 93%".
    return localizedString(label) + QStringLiteral(": %1%").arg(value);
}

} // namespace

// A null previewFile is accepted: the checks on the source analysis and the failure reason are
// then skipped, and the figures and causes derived from the arguments stand.
RepairHealthReport RepairHealthReport::make(RepairFileType fileType, quint64 damagePercent, quint64 completePercent,
                                            bool repairSucceeded, const QStringList& issueCodeValues,
                                            const QImage& beforePreviewImage, const QImage& afterPreviewImage,
                                            const QString& fileExtension, bool shouldUseFeedbackExpert,
                                            const std::shared_ptr<FileViewModel>& previewFile)
{
    // An unrecognised kind still gets a complete report, with the other title, the document header
    // icon and the folder picture as placeholder.
    const bool known = fileType == VideoRepair || fileType == PhotoRepair || fileType == DocumentRepair || fileType == AudioRepair;
    RepairHealthReport report;
    report.title = localizedString(known ? "File Repair Health Report" : "File repair health report");
    report.headerIcon = imageNamed(headerIconName(fileType));
    const QImage kindIcon = fileKindIcon(fileType, fileExtension);

    // The values are unsigned, so only the upper end needs a limit: 130 becomes 100, and the bar
    // fraction below cannot exceed 1.0.
    const quint64 d = std::min<quint64>(damagePercent, 100);
    const quint64 c = std::min<quint64>(completePercent, 100);

    QStringList causes, results, codes;
    // Unknown codes among the first three are dropped, not replaced by later ones.
    for (const QString& raw : issueCodeValues.mid(0, 3)) {
        const auto issue = RepairReportIssue::fromRawValue(raw);
        if (!issue)
            continue;
        // A recognised code may have no text for this kind of file. It then adds nothing to that
        // list but still adds its report code, so the three lists can differ in length.
        if (const auto cause = RepairReportIssue::faultReasonText(*issue, fileType))
            causes << *cause;
        if (const auto result = RepairReportIssue::repairResultText(*issue, fileType))
            results << *result;
        codes << RepairReportIssue::reportResultCodeGA(*issue, fileType);
    }
    // Must be read before the defaults go in, since the list is never empty afterwards and the
    // icon style could no longer tell found causes from default ones.
    const bool derivedCauses = !causes.isEmpty();
    if (!derivedCauses)
        causes = {localizedString("File structure detected as intact"), localizedString("High repair success rate detected")};
    if (results.isEmpty())
        results = {localizedString("File repair completed"), localizedString("Preview the repaired result")};
    if (codes.isEmpty())
        codes = {fileType == DocumentRepair ? QStringLiteral("23") : fileType == PhotoRepair ? QStringLiteral("18") : QStringLiteral("10")};

    Column& before = report.beforeRepair;
    before.title = localizedString("Before Repair");
    before.progressText = percentText("Damage Level", d);
    before.progress = double(d) / 100.0;
    before.detailsTitle = localizedString("Causes");
    before.details = causes.mid(0, 3);
    before.previewTitle = localizedString("Damaged File Preview");
    before.previewImage = beforePreviewImage;
    before.previewPlaceholderImage = kindIcon;
    before.status = Column::Status::damaged;
    before.detailIconStyle = derivedCauses ? Column::DetailIconStyle::status : Column::DetailIconStyle::fallbackWarning;
    // Without an analysis of the source the damage was never measured: the caller's figure is a
    // stand-in and the default causes would claim a verdict, so the card says it is unknown.
    if (previewFile && !previewFile->sourceRepairAnalysisResult()) {
        // Overrides even causes derived from the issue codes. The report strings at the end still
        // carry the clamped damage figure and the codes.
        before.progressText = localizedString("Damage Level") + QStringLiteral(": ") + localizedString("Unknown");
        before.progress = 0;
        before.details = {localizedString("The file could not be analyzed")};
        before.detailIconStyle = Column::DetailIconStyle::fallbackWarning;
    }
    // An analysis cut short by its time budget counted only what its finished checks found: its
    // figure is no verdict, and the default causes would claim one.
    if (const auto analysis = previewFile ? previewFile->sourceRepairAnalysisResult() : nullptr;
        analysis && !analysis->fullyChecked()) {
        // Only the text changes here; the bar keeps its fraction. With damage 40 it stands at 0.4
        // beside "Not fully checked", and causes derived from issue codes remain listed.
        before.progressText = localizedString("Damage Level") + QStringLiteral(": ") + localizedString("Not fully checked");
        if (!derivedCauses) {
            before.details = {localizedString("Not fully checked")};
            before.detailIconStyle = Column::DetailIconStyle::fallbackWarning;
        }
    }

    Column& after = report.afterRepair;
    after.title = localizedString("After Repair");
    after.progressText = percentText("Integrity", c);
    after.progress = double(c) / 100.0;
    after.detailsTitle = localizedString(repairSucceeded ? "Repair Results" : "Repair Recommendations");
    // The service's reason, when it gave one, in place of the guess that the file is too damaged.
    const QString cause = previewFile ? RepairFailureCause::text(previewFile->repairFailureCode()) : QString();
    // Result texts gathered from the issue codes appear only after a success. A failure shows
    // exactly two lines, the reason and the advice.
    after.details = repairSucceeded ? results.mid(0, 3)
                                    : QStringList{cause.isEmpty() ? localizedString("Severe file corruption detected") : cause,
                                                  localizedString("Manual repair is recommended")};
    after.previewTitle = localizedString("Repaired File Preview");
    after.previewImage = afterPreviewImage;
    after.previewPlaceholderImage = kindIcon;
    after.showsVideoPlayOverlay = repairSucceeded && fileType == VideoRepair;
    after.showsPreviewFailureState = !repairSucceeded;
    // After a failure the column carries no file, so nothing that reads it can open a repaired
    // result.
    after.previewFile = repairSucceeded ? previewFile : nullptr;
    after.status = repairSucceeded ? Column::Status::repaired : Column::Status::damaged;
    after.detailIconStyle = Column::DetailIconStyle::status;
    // A failed repair left no file whose integrity could be measured: the bar says it failed, in
    // the damage colours, rather than an integrity figure in the repaired ones.
    if (!repairSucceeded) {
        // Replaces the integrity text and fraction set above; the full bar marks the failure and
        // measures nothing. The damaged status was already chosen with the other fields.
        after.progressText = localizedString("Repair failed");
        after.progress = 1.0;
    }

    // Success takes precedence: shouldUseFeedbackExpert matters only when the repair failed.
    report.primaryAction = repairSucceeded ? PrimaryAction::save
                           : shouldUseFeedbackExpert ? PrimaryAction::feedbackExpert
                                                     : PrimaryAction::advancedRepair;
    // Four strings in fixed order: outcome, codes joined by underscores, damage, integrity. A
    // successful video repair without recognised codes, with damage 130 and integrity 93, gives
    // "Success", "10", "100%", "93%".
    report.reportGA = {repairSucceeded ? QStringLiteral("Success") : QStringLiteral("Fail"), codes.join(QLatin1Char('_')),
                       QStringLiteral("%1%").arg(d), QStringLiteral("%1%").arg(c)};
    return report;
}

RepairHealthReport RepairHealthReport::placeholder()
{
    // One sample picture serves both sides; the overload below takes separate ones.
    const QImage sample = imageNamed(QStringLiteral("PhotoPreViewImage1"));
    return placeholder(sample, sample);
}

RepairHealthReport RepairHealthReport::placeholder(const QImage& beforePreviewImage, const QImage& afterPreviewImage)
{
    const QImage kindIcon = imageNamed(QStringLiteral("file.img"));
    RepairHealthReport report;
    report.title = localizedString("Image repair health report");
    report.headerIcon = imageNamed(QStringLiteral("repairView.image"));
    report.primaryAction = PrimaryAction::save;
    // Holds a single empty string instead of the four that make() supplies, so a reader must not
    // index it without checking.
    report.reportGA = {QString()};
    // The values are matched to the fields of Column by position. Reordering fields of the same
    // type there would still compile but put these values in the wrong place.
    report.beforeRepair = Column{localizedString("Before repair"), localizedString("Damage: 86%"), 0.91,
                                 localizedString("Cause failure"),
                                 {localizedString("The file header structure is damaged"), localizedString("XML data flow is damaged"),
                                  localizedString("Blank worksheet lost")},
                                 localizedString("Damaged Preview"), beforePreviewImage, kindIcon, false, false, nullptr,
                                 Column::Status::damaged, Column::DetailIconStyle::status};
    report.afterRepair = Column{localizedString("After repair"), localizedString("Completeness: 93%"), 0.94,
                                localizedString("Repair Results"),
                                {localizedString("Restructured index table"), localizedString("3 blank worksheets have been restored"),
                                 localizedString("The data is fully restored")},
                                localizedString("Repaired Preview"), afterPreviewImage, kindIcon, false, false, nullptr,
                                Column::Status::repaired, Column::DetailIconStyle::status};
    return report;
}

QString RepairHealthReport::actionTitle(PrimaryAction action)
{
    // Has no default branch, so compilers that check enum switches can warn when a new action
    // lacks a title.
    switch (action) {
    case PrimaryAction::save: return localizedString("Save");
    case PrimaryAction::advancedRepair: return localizedString("Advanced Repair");
    case PrimaryAction::feedbackExpert: return localizedString("Technical Support");
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return QString();
}

// Both actions offered after a failure share one hint, and so would any action added later.
QString RepairHealthReport::actionHintText(PrimaryAction action)
{
    if (action == PrimaryAction::save)
        return localizedString("Results may contain errors. Please save to view the complete result.");
    return localizedString("The repair failed. Try the option below.");
}
