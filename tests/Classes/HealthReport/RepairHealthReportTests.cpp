// The health report's record: titles, icons, clamping, causes and results from the issue codes,
// the action, the analytics labels, the card for a file without an analysis, and the sample.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

namespace {

using Column = RepairHealthReport::Column;
using Action = RepairHealthReport::PrimaryAction;

// Wraps a path and an analysis in the file object that make takes as its last argument. A null
// analysis stands for a source that was not analysed, which is how the missing-analysis test
// reaches its state.
std::shared_ptr<FileViewModel> fileWith(const QString& path, std::shared_ptr<RepairReportAnalysisResult> analysis)
{
    auto model = FileModel::create();
    model->setFilePath(path);
    auto file = std::make_shared<FileViewModel>(model);
    file->setSourceRepairAnalysisResult(std::move(analysis));
    return file;
}

// A filled image is not null, so the preview comparisons check that an image was really carried
// into the record. Two null images would compare equal and prove nothing.
QImage sample()
{
    QImage image(64, 36, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// One row of the table: the fields down to feedbackExpert are passed to make, and the rest is what
// the record must then hold. Rows are filled by position, so a field added or moved here must be
// added or moved in each row.
struct Row
{
    // Becomes the suffix of the test's name, so it has to be unique within the table.
    const char* name;
    RepairFileType kind;
    // Raw percentages as given to make; they may exceed 100. The "clamped" row passes 150 and 180
    // and expects 100% in the texts and labels and 1.0 in both bars.
    quint64 damage;
    quint64 complete;
    bool succeeded;
    // Just the first three codes count, and those that give no line for the kind are passed over.
    // With "a", "b", "c", "header_corrupt" the known fourth code is never reached, so the default
    // lines appear. Order and duplicates survive: a photo with "header_corrupt" twice lists its
    // cause twice.
    QStringList codes;
    // Picks the file-kind icon without regard to case: "Mp3" finds file.mp3 and "pDf" finds
    // file.pdf. An extension with no icon of its own gets the general one of its kind, as "flac"
    // gets file.aud.
    QString extension;
    // Matters for a failed repair: true leads to feedbackExpert and false to advancedRepair.
    bool feedbackExpert;
    // expected
    QStringList causes;
    // Follows from the causes: the warning icon goes with the default lines, and the status icon
    // with lines that came from codes.
    Column::DetailIconStyle causeStyle;
    QStringList afterDetails;
    const char* afterTitle;
    // Four labels: outcome, code numbers joined with "_", damage and completeness. Video index
    // then header gives "3_1". A code known for another kind still takes a place but adds empty
    // text, so two of them on a document give "_" and one on audio gives "". Codes unknown to
    // every kind are dropped; with none left, the kind's default number is used, such as "10" for
    // video.
    QStringList ga;
    Action action;
    // Needs both a video and a successful repair; the failed video row expects no overlay.
    bool overlay;
    const char* icon; // file-kind icon name, "" for the folder image
    const char* title;
    const char* headerIcon;
    // Fractions from 0 to 1, taken after clamping: a damage of 37 gives 0.37, and 150 gives 1.0.
    double beforeProgress;
    // Compared for successful rows alone. After a failure the bar is expected full whatever stands
    // here, so the 0.1 of the failed photo row is not what its card shows.
    double afterProgress;
};

// Expected when no code yields a line, either because there are no codes or because none of those
// considered belongs to the kind.
const QStringList defaultCauses{"File structure detected as intact", "High repair success rate detected"};
const QStringList defaultResults{"File repair completed", "Preview the repaired result"};
// Expected after a failed repair whose file carries no failure code. They replace the result lines
// even when the issue codes are known: the failed video row keeps "Corrupted video header" as its
// cause but shows these on the after card.
const QStringList failureLines{"Severe file corruption detected", "Manual repair is recommended"};
constexpr auto warn = Column::DetailIconStyle::fallbackWarning;
constexpr auto byStatus = Column::DetailIconStyle::status;

class RepairHealthReportMakeTest : public ::testing::TestWithParam<Row> {};

// Checks the whole record for one row, so a change to any text or rule in make shows up under the
// name of the row it breaks.
TEST_P(RepairHealthReportMakeTest, BuildsTheRecord)
{
    const Row& r = GetParam();
    // The analysis repeats the damage and codes passed to make, which puts the file in the
    // measured state. With a null analysis the before card would say "Unknown" and ignore the
    // row's figures.
    const auto file = fileWith("/tmp/x." + r.extension, std::make_shared<RepairReportAnalysisResult>(r.damage, r.codes));
    const QImage before = sample();
    const QImage after = sample().mirrored();
    const auto report = RepairHealthReport::make(r.kind, r.damage, r.complete, r.succeeded, r.codes, before, after,
                                                 r.extension, r.feedbackExpert, file);
    EXPECT_EQ(report.title, r.title);
    EXPECT_EQ(report.headerIcon, imageNamed(r.headerIcon));
    // Needed beside the comparison above: if the named image were missing, both sides would be
    // null and still compare equal.
    EXPECT_FALSE(report.headerIcon.isNull());
    // An empty icon name selects the style's directory icon at 64 by 64, the size make has to use
    // too for the images to match. The enhancement row takes this path.
    const QImage icon = QString(r.icon).isEmpty()
                            ? QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(64, 64).toImage()
                            : imageNamed(r.icon);
    EXPECT_FALSE(icon.isNull()) << r.icon;
    // The placeholder depends on the kind and extension, not on the outcome, so both cards share
    // it.
    EXPECT_EQ(report.beforeRepair.previewPlaceholderImage, icon);
    EXPECT_EQ(report.afterRepair.previewPlaceholderImage, icon);

    const Column& b = report.beforeRepair;
    EXPECT_EQ(b.title, "Before Repair");
    EXPECT_EQ(b.progressText, QStringLiteral("Damage Level: %1%").arg(std::min<quint64>(r.damage, 100)));
    EXPECT_DOUBLE_EQ(b.progress, r.beforeProgress);
    EXPECT_EQ(b.detailsTitle, "Causes");
    EXPECT_EQ(b.details, r.causes);
    EXPECT_EQ(b.detailIconStyle, r.causeStyle);
    EXPECT_EQ(b.previewTitle, "Damaged File Preview");
    EXPECT_EQ(b.previewImage, before);
    EXPECT_FALSE(b.showsVideoPlayOverlay);
    EXPECT_FALSE(b.showsPreviewFailureState);
    // The damaged side never offers a file to open, even after a successful repair.
    EXPECT_EQ(b.previewFile, nullptr);
    EXPECT_EQ(b.status, Column::Status::damaged);

    const Column& a = report.afterRepair;
    EXPECT_EQ(a.title, "After Repair");
    // A failed repair shows no integrity: its bar says it failed, in the damage colours.
    EXPECT_EQ(a.progressText, r.succeeded ? QStringLiteral("Integrity: %1%").arg(std::min<quint64>(r.complete, 100))
                                          : QStringLiteral("Repair failed"));
    // A failed repair fills the bar completely instead of showing the completeness, so 10%
    // complete is drawn as 1.0 beside "Repair failed".
    EXPECT_DOUBLE_EQ(a.progress, r.succeeded ? r.afterProgress : 1.0);
    EXPECT_EQ(a.detailsTitle, r.afterTitle);
    EXPECT_EQ(a.details, r.afterDetails);
    EXPECT_EQ(a.previewTitle, "Repaired File Preview");
    EXPECT_EQ(a.previewImage, after);
    EXPECT_EQ(a.showsVideoPlayOverlay, r.overlay);
    EXPECT_EQ(a.showsPreviewFailureState, !r.succeeded);
    // The after card refers to the very object passed in, compared by pointer. After a failure it
    // is null, so there is nothing to open.
    EXPECT_EQ(a.previewFile, r.succeeded ? file : nullptr);
    EXPECT_EQ(a.status, r.succeeded ? Column::Status::repaired : Column::Status::damaged);
    // Unlike the causes, the after lines keep the status icon even when they are the default
    // results or the failure lines.
    EXPECT_EQ(a.detailIconStyle, byStatus);

    EXPECT_EQ(report.primaryAction, r.action);
    EXPECT_EQ(report.reportGA, r.ga);
}

// The rows cover clamping, the limit of three codes, codes foreign to the kind, listed and
// unlisted extensions, both failure actions, duplicates, and a kind without texts of its own. That
// last one, PhotoEnhance, gets the folder image, the document header icon and a title in lower
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairHealthReportMakeTest,
    ::testing::Values(
        Row{"clamped", VideoRepair, 150, 180, true, {}, "mp4", false, defaultCauses, warn, defaultResults, "Repair Results",
            {"Success", "10", "100%", "100%"}, Action::save, true, "file.vid", "File Repair Health Report", "repairView.video", 1.0, 1.0},
        Row{"unknown-codes-fill-the-first-three", VideoRepair, 40, 90, true, {"a", "b", "c", "header_corrupt"}, "MOV", false,
            defaultCauses, warn, defaultResults, "Repair Results", {"Success", "10", "40%", "90%"}, Action::save, true,
            "file.vid", "File Repair Health Report", "repairView.video", 0.4, 0.9},
        Row{"video-index-then-header", VideoRepair, 37, 95, true, {"index_corrupt", "header_corrupt"}, "mp4", false,
            {"Broken video index", "Corrupted video header"}, byStatus, {"Video index reconstructed", "Video header rebuilt"},
            "Repair Results", {"Success", "3_1", "37%", "95%"}, Action::save, true, "file.vid", "File Repair Health Report",
            "repairView.video", 0.37, 0.95},
        Row{"audio-code-has-no-line", AudioRepair, 20, 80, true, {"header_corrupt"}, "flac", false, defaultCauses, warn,
            defaultResults, "Repair Results", {"Success", "", "20%", "80%"}, Action::save, false, "file.aud",
            "File Repair Health Report", "repairView.audio", 0.2, 0.8},
        Row{"audio-listed-format", AudioRepair, 20, 80, true, {}, "Mp3", false, defaultCauses, warn, defaultResults,
            "Repair Results", {"Success", "10", "20%", "80%"}, Action::save, false, "file.mp3", "File Repair Health Report",
            "repairView.audio", 0.2, 0.8},
        Row{"document-foreign-codes-join-empty", DocumentRepair, 50, 60, true, {"index_corrupt", "index_corrupt"}, "txt", false,
            defaultCauses, warn, defaultResults, "Repair Results", {"Success", "_", "50%", "60%"}, Action::save, false,
            "file.oth", "File Repair Health Report", "repairView.doc", 0.5, 0.6},
        Row{"document-default-code", DocumentRepair, 50, 60, true, {}, "pDf", false, defaultCauses, warn, defaultResults,
            "Repair Results", {"Success", "23", "50%", "60%"}, Action::save, false, "file.pdf", "File Repair Health Report",
            "repairView.doc", 0.5, 0.6},
        Row{"document-word", DocumentRepair, 5, 99, true, {"sheet_missing"}, "docm", false, {"Worksheet missing"}, byStatus,
            {"Worksheet restored"}, "Repair Results", {"Success", "22", "5%", "99%"}, Action::save, false, "file.wor",
            "File Repair Health Report", "repairView.doc", 0.05, 0.99},
        Row{"failure-with-technical-support", VideoRepair, 100, 0, false, {"header_corrupt"}, "mp4", true,
            {"Corrupted video header"}, byStatus, failureLines, "Repair Recommendations", {"Fail", "1", "100%", "0%"},
            Action::feedbackExpert, false, "file.vid", "File Repair Health Report", "repairView.video", 1.0, 0.0},
        Row{"failure-with-advanced-repair", PhotoRepair, 70, 10, false, {}, "jpg", false, defaultCauses, warn, failureLines,
            "Repair Recommendations", {"Fail", "18", "70%", "10%"}, Action::advancedRepair, false, "file.img",
            "File Repair Health Report", "repairView.image", 0.7, 0.1},
        Row{"duplicates-kept", PhotoRepair, 30, 70, true, {"header_corrupt", "header_corrupt", "made_up", "metadata_corrupt"},
            "png", false, {"Corrupted image header", "Corrupted image header"}, byStatus,
            {"Image header repaired", "Image header repaired"}, "Repair Results", {"Success", "11_11", "30%", "70%"}, Action::save,
            false, "file.img", "File Repair Health Report", "repairView.image", 0.3, 0.7},
        Row{"enhancement-kind", PhotoEnhance, 30, 70, true, {"header_corrupt"}, "png", false, defaultCauses, warn,
            defaultResults, "Repair Results", {"Success", "", "30%", "70%"}, Action::save, false, "",
            "File repair health report", "repairView.doc", 0.3, 0.7}),
    [](const ::testing::TestParamInfo<Row>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts letters, digits and underscores in a parameter name, so the hyphens
        // must go: "audio-listed-format" becomes "audio_listed_format".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Without an analysis of the source the damage was never measured: the before card says so,
// and nothing else of the report changes.
TEST(RepairHealthReportMissingAnalysis, BeforeCardSaysUnknown)
{
    // A success and a failure, to show that the unknown damage affects the before card in both and
    // leaves the action to the outcome.
    struct Case
    {
        const char* name;
        bool succeeded;
        quint64 damage;
        Action action;
    } cases[] = {{"success", true, 10, Action::save}, {"failure", false, 100, Action::advancedRepair}};
    for (const Case& c : cases) {
        // The null analysis is what triggers the "Unknown" card; a damage figure is still passed
        // to make below.
        const auto file = fileWith("/tmp/song.wav", nullptr);
        const auto report = RepairHealthReport::make(AudioRepair, c.damage, c.succeeded ? 95 : 0, c.succeeded, {}, {}, {},
                                                     "wav", false, file);
        const Column& b = report.beforeRepair;
        EXPECT_EQ(b.progressText, "Damage Level: Unknown") << c.name;
        EXPECT_EQ(b.progress, 0.0) << c.name;
        EXPECT_EQ(b.details, QStringList{"The file could not be analyzed"}) << c.name;
        EXPECT_EQ(b.detailIconStyle, warn) << c.name;
        EXPECT_EQ(report.primaryAction, c.action) << c.name;
        // The labels still report the figure given to make: the success case sends "10%" while its
        // card says "Unknown".
        EXPECT_EQ(report.reportGA, (QStringList{c.succeeded ? "Success" : "Fail", "10", QStringLiteral("%1%").arg(c.damage),
                                                c.succeeded ? "95%" : "0%"}))
            << c.name;
        EXPECT_EQ(report.afterRepair.details, c.succeeded ? defaultResults : failureLines) << c.name;
    }

    // Measured and clean: the default lines stand, since "intact" was measured.
    const auto measured = RepairHealthReport::make(AudioRepair, 0, 100, true, {}, {}, {}, "wav", false,
                                                   fileWith("/tmp/song.wav", std::make_shared<RepairReportAnalysisResult>(0, QStringList{})));
    EXPECT_EQ(measured.beforeRepair.progressText, "Damage Level: 0%");
    EXPECT_EQ(measured.beforeRepair.details, defaultCauses);

    // No file at all keeps the figures it is given.
    const auto noFile = RepairHealthReport::make(AudioRepair, 10, 100, true, {}, {}, {}, "wav", false, nullptr);
    EXPECT_EQ(noFile.beforeRepair.progressText, "Damage Level: 10%");
    EXPECT_EQ(noFile.beforeRepair.details, defaultCauses);
}

// An analysis cut short by its budget is no verdict: the before card says the file was not fully
// checked, keeps the causes the finished checks found, and claims no intact structure.
TEST(RepairHealthReportPartialAnalysis, BeforeCardSaysNotFullyChecked)
{
    // The third constructor argument marks the analysis as unfinished. The two-argument form used
    // elsewhere in these tests counts as finished.
    const auto partial = [](quint64 damage, QStringList codes) {
        return fileWith("/tmp/clip.mp4", std::make_shared<RepairReportAnalysisResult>(damage, codes, false));
    };
    // Damage 0 with no codes would read as an intact file if the analysis were finished.
    // Unfinished, it must give neither "0%" nor the default causes.
    const auto nothingFound = RepairHealthReport::make(VideoRepair, 0, 0, false, {}, {}, {}, "mp4", false, partial(0, {}));
    EXPECT_EQ(nothingFound.beforeRepair.progressText, "Damage Level: Not fully checked");
    EXPECT_EQ(nothingFound.beforeRepair.progress, 0.0);
    EXPECT_EQ(nothingFound.beforeRepair.details, QStringList{"Not fully checked"});
    EXPECT_EQ(nothingFound.beforeRepair.detailIconStyle, warn);

    const QStringList codes{"header_corrupt"};
    // This report and the next differ in the unfinished mark alone, so the comparisons below
    // isolate its effect: the progress text changes, while the bar, causes and icon style stay
    // equal.
    const auto found = RepairHealthReport::make(VideoRepair, 25, 0, false, codes, {}, {}, "mp4", false, partial(25, codes));
    const auto complete = RepairHealthReport::make(VideoRepair, 25, 0, false, codes, {}, {}, "mp4", false,
                                                   fileWith("/tmp/clip.mp4", std::make_shared<RepairReportAnalysisResult>(25, codes)));
    EXPECT_EQ(found.beforeRepair.progressText, "Damage Level: Not fully checked");
    EXPECT_EQ(complete.beforeRepair.progressText, "Damage Level: 25%");
    // The text hides the 25%, but the bar still shows what was found so far.
    EXPECT_EQ(found.beforeRepair.progress, complete.beforeRepair.progress);
    EXPECT_EQ(found.beforeRepair.details, complete.beforeRepair.details);
    EXPECT_EQ(found.beforeRepair.detailIconStyle, complete.beforeRepair.detailIconStyle);
}

// The cause the service gave for a failure leads the after card; without one the card keeps the
// general line. The analytics labels keep their figures either way.
TEST(RepairHealthReportFailureCause, LeadsTheAfterCard)
{
    // Codes -1 to -5 have their own line. Zero, meaning no cause was set, and a code without a
    // line, -99, both fall back to the general one.
    const struct
    {
        qint64 code;
        const char* firstLine;
    } rows[] = {{-1, "The file cannot be read"},
                {-2, "Nothing recoverable was found in the file"},
                {-3, "The repaired file could not be saved"},
                {-4, "The sample file does not match this file"},
                {-5, "No permission to read"},
                {0, "Severe file corruption detected"},
                {-99, "Severe file corruption detected"}};
    for (const auto& row : rows) {
        const auto file = fileWith("/tmp/clip.mp4", std::make_shared<RepairReportAnalysisResult>(65, QStringList{}));
        // Must come before make, which takes the cause from the file while it builds the record.
        file->setRepairFailureCode(row.code);
        const auto report = RepairHealthReport::make(VideoRepair, 65, 35, false, {}, {}, {}, "mp4", false, file);
        // Just the first line depends on the code; the recommendation stays second.
        EXPECT_EQ(report.afterRepair.details, (QStringList{row.firstLine, "Manual repair is recommended"})) << row.code;
        EXPECT_EQ(report.afterRepair.status, Column::Status::damaged) << row.code;
        EXPECT_EQ(report.afterRepair.progressText, "Repair failed") << row.code;
        // The completeness of 35 still goes into the labels although the card shows "Repair
        // failed" in its place.
        EXPECT_EQ(report.reportGA, (QStringList{"Fail", "10", "65%", "35%"})) << row.code;
    }
}

// The sample's texts and bars are fixed values, not results of the rules make follows. Its text
// says 86% while its bar stands at 0.91, so neither can be derived from the other.
TEST(RepairHealthReportPlaceholder, IsTheFixedSample)
{
    const auto report = RepairHealthReport::placeholder();
    const QImage sampleImage = imageNamed("PhotoPreViewImage1");
    // Stops the test here if the image is missing, since the null image would otherwise match a
    // null preview below.
    ASSERT_FALSE(sampleImage.isNull());
    EXPECT_EQ(report.title, "Image repair health report");
    EXPECT_EQ(report.headerIcon, imageNamed("repairView.image"));
    EXPECT_EQ(report.primaryAction, Action::save);
    // One empty label, not an empty list: the size is 1.
    EXPECT_EQ(report.reportGA, QStringList{QString()});
    EXPECT_EQ(report.beforeRepair.title, "Before repair");
    EXPECT_EQ(report.beforeRepair.progressText, "Damage: 86%");
    EXPECT_DOUBLE_EQ(report.beforeRepair.progress, 0.91);
    EXPECT_EQ(report.beforeRepair.details.size(), 3);
    EXPECT_EQ(report.beforeRepair.previewImage, sampleImage);
    EXPECT_EQ(report.beforeRepair.previewPlaceholderImage, imageNamed("file.img"));
    EXPECT_EQ(report.afterRepair.progressText, "Completeness: 93%");
    EXPECT_DOUBLE_EQ(report.afterRepair.progress, 0.94);
    // value() gives an empty string when the index is out of range, so a shorter list fails this
    // check instead of stopping the program as an index would.
    EXPECT_EQ(report.afterRepair.details.value(1), "3 blank worksheets have been restored");
    EXPECT_EQ(report.afterRepair.status, Column::Status::repaired);
    EXPECT_EQ(report.afterRepair.previewFile, nullptr);

    const QImage given = sample();
    // A given image replaces the sample one on the before card.
    EXPECT_EQ(RepairHealthReport::placeholder(given, QImage()).beforeRepair.previewImage, given);
    // An image passed as null is kept as null; the named sample stands in when the arguments are
    // left out, not when they are empty.
    EXPECT_TRUE(RepairHealthReport::placeholder(given, QImage()).afterRepair.previewImage.isNull());
}

// Both failure actions share one hint, so the button's title is what tells them apart.
TEST(RepairHealthReportPrimaryAction, TitlesAndHints)
{
    EXPECT_EQ(RepairHealthReport::actionTitle(Action::save), "Save");
    EXPECT_EQ(RepairHealthReport::actionTitle(Action::advancedRepair), "Advanced Repair");
    EXPECT_EQ(RepairHealthReport::actionTitle(Action::feedbackExpert), "Technical Support");
    EXPECT_EQ(RepairHealthReport::actionHintText(Action::save), "Results may contain errors. Please save to view the complete result.");
    EXPECT_EQ(RepairHealthReport::actionHintText(Action::advancedRepair), "The repair failed. Try the option below.");
    EXPECT_EQ(RepairHealthReport::actionHintText(Action::feedbackExpert), "The repair failed. Try the option below.");
}

} // namespace
