// What a history row shows of a record: the display file, name, size text, icon and kind text
// for each kind, fix result and set of result lists; the filter type's raw values.
#include <gtest/gtest.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairRecordViewController/RepairedFileModelRepairRecord.h"

namespace {

using Record = RepairedFileModelRepairRecord;

// The file exists only as a model: path and byte count are set by hand and nothing is read from
// disk. The thumbnail is a 4 by 4 plain red image, so a test can recognise it both by its size and
// by its colour.
std::shared_ptr<FileModel> resultFile(const QString& path, qint64 bytes, bool withThumbnail = false)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setBytes(bytes);
    if (withThumbnail) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        file->setThumbnail(image);
    }
    return file;
}

// One row of the table below. Rows are filled by position, so a field added or moved here must be
// added or moved in each row of kCases as well.
struct PresentationCase
{
    const char* name;
    RepairFileType kind;
    quint64 fixResult;
    const char* sourcePath; // the record's own path
    bool quick;             // one quick-repair result "quick.<ext>" of 2048 bytes
    bool advanced;          // one advanced result "advanced.<ext>" of 4096 bytes
    bool thumbnail;         // the results carry a thumbnail
    const char* displayFile; // name of the display file's path; "" = the record itself
    const char* shownName;
    qint64 shownBytes;
    const char* iconName; // "" = folder image or thumbnail
    bool showsThumbnail;
    const char* typeText;
    RepairRecordFilterType filter;
};

class RepairRecordPresentation : public ::testing::TestWithParam<PresentationCase>
{
};

// Builds a record from the row, then asks each static helper about it. The helpers take only the
// record, so the row's kind, fix result, own path and result lists are all that can decide the
// answers.
TEST_P(RepairRecordPresentation, ShowsTheRecordThroughItsDisplayFile)
{
    const PresentationCase& c = GetParam();
    auto record = RepairedFileModel::create();
    record->setFileType(c.kind);
    record->setFixResult(c.fixResult);
    record->setFilePath(QString::fromUtf8(c.sourcePath));
    // The record has 512 bytes, the quick result 2048 and the advanced one 4096. The three sizes
    // differ, so the size text alone tells which file it was taken from.
    record->setBytes(512);
    if (c.quick)
        record->addRepairedFile(resultFile("/out/quick.bin", 2048, c.thumbnail));
    if (c.advanced)
        record->addAdvanceRepairedFile(resultFile("/out/advanced.bin", 4096, c.thumbnail));

    const auto display = Record::repairRecordDisplayFile(record);
    // A display file is expected for a record without results too, and the lines below dereference
    // it, so the test stops here if there is none.
    ASSERT_TRUE(display);
    // With an empty name the pointers are compared, not the paths: the record must be handed back
    // as the same object.
    if (*c.displayFile)
        EXPECT_EQ(display->filePath(), QString::fromUtf8(c.displayFile));
    else
        EXPECT_EQ(display.get(), record.get());
    EXPECT_EQ(Record::repairRecordName(record), QString::fromUtf8(c.shownName));
    // The expected text comes from the same converter, so this checks which byte count is used and
    // not how a size is written.
    EXPECT_EQ(Record::repairRecordSizeText(record), Utilities::convertFileSizeToGMB(c.shownBytes));
    EXPECT_EQ(Record::repairRecordIconName(record), QString::fromUtf8(c.iconName));
    EXPECT_EQ(Record::repairRecordTypeText(record), QString::fromUtf8(c.typeText));
    EXPECT_EQ(Record::repairRecordFilterType(record), c.filter);
    const QImage shown = Record::repairRecordThumbnail(record);
    // An image is due in all rows. Where no thumbnail applies, the picture shown must still not be
    // null, and it must not have the 4 by 4 size of the test thumbnail.
    EXPECT_FALSE(shown.isNull());
    if (c.showsThumbnail)
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    else
        EXPECT_NE(shown.size(), QSize(4, 4));
}

// The fix result picks the list: with 0 the advanced result comes first and the quick one is the
// fallback, while with 2 the quick one is shown although an advanced one exists. Name and icon
// follow the record's own path: "/in/s.wav" with the result "quick.bin" gives "s.wav" and
// "file.wav". Only a record without a path takes the result's name. Extensions match in either
// case, as "d.XLTM" gives "file.excel". A photo keeps the icon name "file.img" even when its
// thumbnail is shown.
const PresentationCase kCases[] = {
    // name, kind, fix, source, quick, adv, thumb, display, shown name, bytes, icon, thumb?, type, filter
    {"advanced-wins-over-quick", VideoRepair, 0, "/in/a.mp4", true, true, false, "/out/advanced.bin", "a.mp4",
     4096, "file.video", false, "Video", RepairRecordFilterType::video},
    {"advanced-empty-falls-back-to-quick", VideoRepair, 0, "/in/a.mp4", true, false, false, "/out/quick.bin",
     "a.mp4", 2048, "file.video", false, "Video", RepairRecordFilterType::video},
    {"quick-success", PhotoRepair, 1, "/in/p.jpg", true, false, true, "/out/quick.bin", "p.jpg", 2048, "file.img",
     true, "Image", RepairRecordFilterType::picture},
    {"quick-failed-still-shows-quick", PhotoRepair, 2, "/in/p.jpg", true, true, false, "/out/quick.bin", "p.jpg",
     2048, "file.img", false, "Image", RepairRecordFilterType::picture},
    {"no-results-is-itself", VideoRepair, 3, "/in/none.mov", false, false, false, "", "none.mov", 512,
     "file.video", false, "Video", RepairRecordFilterType::video},
    {"no-own-path-takes-display-name", AudioRepair, 1, "", true, false, false, "/out/quick.bin", "quick.bin", 2048,
     "file.audio", false, "Audio", RepairRecordFilterType::audio},
    {"audio-thumbnail-whatever-extension", AudioRepair, 1, "/in/s.wav", true, false, true, "/out/quick.bin",
     "s.wav", 2048, "file.wav", true, "Audio", RepairRecordFilterType::audio},
    {"audio-mp3", AudioRepair, 2, "/in/s.mp3", false, false, false, "", "s.mp3", 512, "file.mp3", false, "Audio",
     RepairRecordFilterType::audio},
    {"audio-m4a", AudioRepair, 2, "/in/s.m4a", false, false, false, "", "s.m4a", 512, "file.m4a", false, "Audio",
     RepairRecordFilterType::audio},
    {"document-never-thumbnail", DocumentRepair, 1, "/in/d.Docx", true, false, true, "/out/quick.bin", "d.Docx",
     2048, "file.word", false, "Document", RepairRecordFilterType::document},
    {"document-key", DocumentRepair, 1, "/in/d.key", false, false, false, "", "d.key", 512, "file.other", false,
     "Document", RepairRecordFilterType::document},
    {"document-pptm", DocumentRepair, 1, "/in/d.pptm", false, false, false, "", "d.pptm", 512, "file.ppt", false,
     "Document", RepairRecordFilterType::document},
    {"document-xltm", DocumentRepair, 1, "/in/d.XLTM", false, false, false, "", "d.XLTM", 512, "file.excel", false,
     "Document", RepairRecordFilterType::document},
    {"document-pdf", DocumentRepair, 1, "/in/d.pdf", false, false, false, "", "d.pdf", 512, "file.pdf", false,
     "Document", RepairRecordFilterType::document},
    {"document-ai", DocumentRepair, 1, "/in/d.ai", false, false, false, "", "d.ai", 512, "file.ai", false,
     "Document", RepairRecordFilterType::document},
    {"photo-enhance-is-all-and-folder", PhotoEnhance, 1, "/in/e.png", true, false, true, "/out/quick.bin", "e.png",
     2048, "", false, "All", RepairRecordFilterType::all},
    {"kind-8-is-all", 8, 1, "/in/x.bin", false, false, false, "", "x.bin", 512, "", false, "All",
     RepairRecordFilterType::all},
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "audio-mp3" is
// registered as "audio_mp3". The names must also stay unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, RepairRecordPresentation, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// The match is exact and case-sensitive, and anything else gives nullopt instead of a default
// filter. The raw value of picture is "Image", so the enumerator's own name is refused.
TEST(RepairRecordFilterType, ComesOnlyFromTheExactRawValue)
{
    EXPECT_EQ(RepairRecordFilter::fromRawValue("Image"), RepairRecordFilterType::picture);
    EXPECT_EQ(RepairRecordFilter::fromRawValue("image"), std::nullopt);
    EXPECT_EQ(RepairRecordFilter::fromRawValue("picture"), std::nullopt);
    QStringList raw;
    for (auto type : RepairRecordFilter::allCases())
        raw << RepairRecordFilter::rawValue(type);
    // The list comparison fixes the order of allCases as well as the spelling of each value.
    EXPECT_EQ(raw, (QStringList{"All", "Video", "Image", "Document", "Audio"}));
}

TEST(RepairRecordCheckBox, StartsOffWithoutTitle)
{
    // The factory returns a plain pointer and the test takes ownership, so the box is deleted even
    // when an expectation fails.
    std::unique_ptr<CheckBoxBtn> box(CheckBoxBtn::repairRecordCheckBox());
    EXPECT_EQ(box->state(), 0);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(box->stateImageName(), "checkbox_off");
}

} // namespace
