/*
 * Runs AnalyzeFile on files made in temporary folders and checks the record it fills: type, level,
 * findings, notes, bytes read and status. The early tests cover the choice of format by extension,
 * empty files, failures and which parts of a large file are read. The later ones let deadlines
 * pass, before the call, at a chosen stage or wherever a short budget ends, and check that
 * finished work stands and unfinished work adds no damage. The last compares reports from
 * concurrent calls with those of a single thread. Two process-wide settings, the locale and the
 * read function, are changed by single tests and must be put back.
 */
#include "AnalysisDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempFolder.h"
#include "DocumentFixtures.h"
#include "MediaFixtures.h"
#include "PdfFixtures.h"
#include "ReportScoring.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;

constexpr uint64_t MiB = 1024 * 1024;

// The checks behind the driver add notes of their own; these tests look only for the driver's.
bool HasNote(const Analysis& analysis, std::string_view note)
{
    return std::count(analysis.notes.begin(), analysis.notes.end(), note) > 0;
}

TEST(ExtensionOf, LastComponentLastDotAsciiFolding)
{
    struct Case {
        const char* path;
        const char* extension;
    };
    // Both slash and backslash end a folder name, so C:\x.y\photo has no extension although its
    // path holds a dot. Only A to Z are folded: the two UTF-8 bytes of an accented capital come
    // back unchanged.
    const Case cases[] = {
        {"movie.mp4", "mp4"},
        {"/home/u/MOVIE.AVI", "avi"},
        {"movie.MP4.bak", "bak"},
        {"archive.tar.gz", "gz"},
        {"noextension", ""},
        {"/a/b.c/file", ""},      // the dot is in a folder name
        {".mp4", ""},             // a leading dot starts no extension
        {"/x/.mp4", ""},
        {"C:\\x\\PHOTO.JPG", "jpg"},
        {"C:\\x.y\\photo", ""},
        {"trailing.", ""},
        {"a.B\xC4\xB0", "b\xC4\xB0"},  // bytes above 0x7F are left alone
        {"a.\xC3\x89XIF", "\xC3\x89xif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
}

TEST(ExtensionOf, IgnoresTheTurkishLocale)
{
    // Under tr_TR the locale's tolower keeps 'I'; the application sets the user's locale.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because the next setlocale call may overwrite the string it returned.
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr)
        GTEST_SKIP() << "tr_TR.UTF-8 is not installed";
    // EXPECT rather than ASSERT: a failure must not return before the locale is restored.
    EXPECT_EQ(ExtensionOf("MOVIE.AVI"), "avi");
    std::setlocale(LC_ALL, saved.c_str());
}

struct DispatchCase {
    const char* extension;
    const char* fileType;
    int32_t level;
    const char* content;
    // Whether the note about an .ai file without a PDF marker is expected.
    bool nonPdfIllustration;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Starting levels as the format table gives them and as each row lowers them.
TEST_P(Dispatch, CategoryLevelAndNotes)
{
    const DispatchCase& test = GetParam();
    TempFolder folder;
    const std::string path = folder.write(std::string("file.") + test.extension, test.content);
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    EXPECT_EQ(analysis.fileType, test.fileType);
    EXPECT_EQ(analysis.extension, test.extension);
    EXPECT_EQ(analysis.level, test.level);
    EXPECT_EQ(HasNote(analysis, "ai.non_pdf_variant.basic"), test.nonPdfIllustration);
    // Content that is no valid file of its type still gives a complete analysis; the status tells
    // whether the work was finished, not whether the file is sound.
    EXPECT_EQ(analysis.status, "complete");
    // A lower bound only, since checks behind the driver may read parts of the file again.
    EXPECT_GE(analysis.bytesRead, std::string_view(test.content).size());
}

// The two ai rows differ only in content. "%PDF-" is accepted two bytes into the file and keeps
// level 1; without it the level drops to 0 and the note is added.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dispatch,
    ::testing::Values(DispatchCase{"mp4", "video", 1, "data", false},
                      DispatchCase{"avi", "video", 1, "data", false},
                      DispatchCase{"webm", "video", 1, "data", false},
                      DispatchCase{"flv", "video", 0, "data", false},
                      DispatchCase{"png", "image", 1, "data", false},
                      DispatchCase{"bmp", "image", 1, "data", false},
                      DispatchCase{"svg", "image", 1, "data", false},
                      DispatchCase{"cr2", "image", 0, "data", false},
                      DispatchCase{"docx", "document", 1, "data", false},
                      DispatchCase{"hwp", "document", 0, "data", false},
                      DispatchCase{"pdf", "document", 1, "data", false},
                      DispatchCase{"txt", "document", 0, "hello", false},
                      DispatchCase{"ai", "document", 1, "..%PDF-1.4..", false},
                      DispatchCase{"ai", "document", 0, "%!PS-Adobe", true}),
    [](const auto& info) {
        // The index keeps the names unique, which GoogleTest requires: ai appears twice.
        return std::string(info.param.extension) + "_" + std::to_string(info.index);
    });

TEST(AnalyzeFile, EmptyFilesGetTheEmptyFindingsInOrder)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> issueTypes;
    };
    // The lists are compared in order: a document reports its header before its content, while a
    // video or an image has a single finding.
    for (const Case& c : {Case{"e.mp4", {"stream_incomplete"}}, Case{"e.png", {"data_incomplete"}},
                          Case{"e.ts", {"stream_incomplete"}},
                          Case{"e.pdf", {"header_corrupt", "content_damaged"}},
                          Case{"e.txt", {"header_corrupt", "content_damaged"}}}) {
        Analysis analysis;
        ASSERT_EQ(AnalyzeFile(folder.write(c.name, ""), Options{}, analysis), kDriverOk);
        std::vector<std::string> issueTypes;
        for (const Finding& f : analysis.findings) {
            issueTypes.push_back(f.issueType);
            EXPECT_EQ(f.evidence, std::vector<std::string>{"file.empty"});
            EXPECT_EQ(f.confidence, Confidence::High);
            EXPECT_EQ(f.severity, Severity::Critical);
        }
        EXPECT_EQ(issueTypes, c.issueTypes) << c.name;
        EXPECT_TRUE(analysis.notes.empty()) << c.name;
        EXPECT_EQ(analysis.bytesRead, 0u);
    }
}

TEST(AnalyzeFile, FailuresLeaveTheRecordAsDocumented)
{
    TempFolder folder;
    Analysis analysis;
    // Marker values that show whether a call touched the record. The same record then goes into
    // the second call, which has to clear them.
    analysis.notes = {"caller's"};
    analysis.fileType = "caller's";

    // Not a regular file: the record is untouched.
    EXPECT_EQ(AnalyzeFile(folder.path().string(), Options{}, analysis), kDriverNotRegularFile);
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"caller's"});
    EXPECT_EQ(analysis.fileType, "caller's");

    // Unknown extension: reset, holding the extension only.
    EXPECT_EQ(AnalyzeFile(folder.write("song.MP3", "ID3"), Options{}, analysis),
              kDriverUnsupported);
    EXPECT_EQ(analysis.extension, "mp3");
    EXPECT_TRUE(analysis.fileType.empty());
    EXPECT_TRUE(analysis.notes.empty());
}

// Has the signature of pread and fails as it does: -1, with the reason in errno.
ssize_t FailingDisk(int, void*, size_t, off_t)
{
    errno = EIO;
    return -1;
}

// 0 is how pread reports the end of the file, here before the first byte although the file has a
// size.
ssize_t EndsEarly(int, void*, size_t, off_t)
{
    return 0;
}

class ReadSeam : public ::testing::Test {
protected:
    // The replacement holds for the whole process. TearDown also runs after a failed ASSERT, so no
    // later test reads through a fake.
    void TearDown() override { testing::SetPreadFunction(nullptr); }
};

TEST_F(ReadSeam, AnIoErrorIsAHardReadFailure)
{
    TempFolder folder;
    const std::string path = folder.write("clip.mov", "0123456789");
    testing::SetPreadFunction(&FailingDisk);
    Analysis analysis;
    // The read fails only after the format was chosen, so extension, type and level are already
    // set while no finding exists.
    EXPECT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverReadFailed);
    EXPECT_EQ(analysis.extension, "mov");
    EXPECT_EQ(analysis.fileType, "video");
    EXPECT_EQ(analysis.level, 1);
    EXPECT_TRUE(analysis.findings.empty());
}

TEST_F(ReadSeam, AFileShorterThanItsSizeIsReadAsZerosAndAnalysed)
{
    TempFolder folder;
    const std::string path = folder.write("file.ai", "%PDF-1.4 shrinking");
    testing::SetPreadFunction(&EndsEarly);
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    // The length of the text written above: bytes filled in as zeros count as read.
    EXPECT_EQ(analysis.bytesRead, 18u);
    // The marker was never read: only zeros were seen.
    EXPECT_TRUE(HasNote(analysis, "ai.non_pdf_variant.basic"));
}

TEST(AnalyzeFile, LargeFilesAreReadAsHeadAndTailOnly)
{
    TempFolder folder;
    const std::string marker = "%PDF-1.7";
    struct Case {
        const char* name;
        uint64_t offset;
        bool seen;
    };
    // Of 20 MiB the driver reads the first 8 and the last 8, leaving 8 to 12 MiB unread. The
    // markers sit against those borders: head.ai ends exactly at 8 MiB, middle-end.ai ends just
    // before 12 MiB and tail.ai begins there. One byte of error in either window would flip a row.
    for (const Case& c : {Case{"head.ai", 8 * MiB - marker.size(), true},
                          Case{"middle.ai", 10 * MiB, false},
                          Case{"middle-end.ai", 12 * MiB - marker.size(), false},
                          Case{"tail.ai", 12 * MiB, true},
                          Case{"end.ai", 20 * MiB - marker.size(), true}}) {
        const std::string path = folder.writeSparse(c.name, 20 * MiB, {{c.offset, marker}});
        Analysis analysis;
        ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
        // The note appears exactly when the marker was not seen, so it shows which parts were
        // read.
        EXPECT_EQ(HasNote(analysis, "ai.non_pdf_variant.basic"), !c.seen) << c.name;
        if (!c.seen) {
            EXPECT_EQ(analysis.level, 0) << c.name;
        }
    }
    // A text file gets no walk: what it read is the driver's head and tail alone.
    const std::string text = folder.writeSparse("large.txt", 20 * MiB, {{0, "text"}});
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(text, Options{}, analysis), kDriverOk);
    EXPECT_EQ(analysis.bytesRead, 16 * MiB);
}

TEST(AnalyzeFile, FilesUpTo16MiBAreReadWhole)
{
    TempFolder folder;
    // The largest size without a gap: a head and a tail of 8 MiB would just meet. In the 20 MiB
    // file above, 10 MiB was out of reach.
    const std::string path = folder.writeSparse("whole.ai", 16 * MiB, {{12 * MiB, "%PDF-"}});
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    EXPECT_FALSE(HasNote(analysis, "ai.non_pdf_variant.basic"));
    const std::string text = folder.writeSparse("whole.txt", 16 * MiB, {{0, "text"}});
    // The record is reused, and the count below is 16 MiB rather than 32 because each call starts
    // it afresh.
    ASSERT_EQ(AnalyzeFile(text, Options{}, analysis), kDriverOk);
    EXPECT_EQ(analysis.bytesRead, 16 * MiB);
}

TEST(AnalyzeFile, APassedDeadlineMarksThePartialAnalysisOnce)
{
    TempFolder folder;
    Deadline passed;
    // Started 5 ms ago and ended 4 ms ago, so it has passed before the call begins.
    passed.start = Deadline::Clock::now() - std::chrono::milliseconds(5);
    passed.end = passed.start + std::chrono::milliseconds(1);
    for (const char* name : {"a.mp4", "a.pdf", "a.txt", "a.png"}) {
        Analysis analysis;
        ASSERT_EQ(AnalyzeFile(folder.write(name, "content"), Options{}, passed, analysis),
                  kDriverOk);
        EXPECT_EQ(analysis.status, "partial") << name;
        // However many steps notice the passed deadline, the note is added once.
        EXPECT_EQ(std::count(analysis.notes.begin(), analysis.notes.end(), "analysis.timeout"), 1)
            << name;
        // Time is counted from the start of the deadline, not from the call, hence at least the 5
        // ms set above.
        EXPECT_GE(analysis.elapsedMs, 5);
    }
    // A timed-out run still returns its report.
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(folder.write("e.mp4", ""), Options{}, passed, analysis), kDriverOk);
    // The finding for an empty file is still made and scored after the deadline.
    EXPECT_EQ(analysis.damagePercent, 40);
}

// Sound files of the three kinds, and one PDF whose text checks find the end marker missing.
struct SoundFiles {
    // Declared first, because the initializers below write into it; members are built in this
    // order and destroyed in reverse.
    TempFolder folder;
    // Only a path at first; the constructor writes the clip to it.
    std::string mp4 = folder / "clip.mp4";
    std::string pdf = folder.write("doc.pdf", qe_repair_report_tests::BuildPdf({}));
    std::string docx = folder.write(
        "letter.docx", qe_repair_report_tests::MakeZip(qe_repair_report_tests::DocxParts()));
    std::string pdfWithoutEnd;

    SoundFiles()
    {
        qe_repair_report_tests::PdfSpec noEnd;
        noEnd.endMarker = false;
        pdfWithoutEnd = folder.write("noend.pdf", qe_repair_report_tests::BuildPdf(noEnd));
        // An exception, because GoogleTest's fatal assertions can't be used in a constructor.
        if (!MediaFixtures::WriteVideoFile(mp4, MediaFixtures::MediaContainer::Mp4, 25))
            throw std::runtime_error("FFmpeg refused to write the clip");
    }
};

const std::string& PathOf(const SoundFiles& files, std::string_view name)
{
    // Any name other than the first three gives the PDF without its end marker. The result refers
    // into files, which has to outlive it.
    return name == "mp4" ? files.mp4 : name == "pdf" ? files.pdf
                        : name == "docx" ? files.docx : files.pdfWithoutEnd;
}

struct StageTimeoutCase {
    const char* file;       // mp4, pdf, docx or pdf-no-end
    const char* expireAt;   // the stage at whose start the deadline passes; "" for none
    std::vector<std::string> finished;
    std::vector<std::string> unfinished;
    std::vector<std::string> issues;  // of the finished stages
};

// A deadline passing at any stage: the stages before it stand, that stage and every later
// bounded one count as unfinished, none of them adds an issue, and the report carries the mark.
TEST(AnalyzeFile, ATimeOutAtEachStageCountsOnlyTheFinishedStages)
{
    const SoundFiles files;
    // pdf_text is the exception among the stages: it finishes even when the deadline passes at its
    // own start, and only pdfium after it is left undone. The other stages count as unfinished
    // when the time runs out as they begin.
    const StageTimeoutCase cases[] = {
        {"mp4", "", {"iso_boxes", "ffmpeg"}, {}, {}},
        {"mp4", "iso_boxes", {}, {"iso_boxes", "ffmpeg"}, {}},
        {"mp4", "ffmpeg", {"iso_boxes"}, {"ffmpeg"}, {}},
        {"pdf", "", {"pdf_text", "pdfium"}, {}, {}},
        {"pdf", "pdf_text", {"pdf_text"}, {"pdfium"}, {}},
        {"pdf", "pdfium", {"pdf_text"}, {"pdfium"}, {}},
        {"docx", "", {"zip_package"}, {}, {}},
        {"docx", "zip_package", {}, {"zip_package"}, {}},
        // Found before the time-out: it stays.
        {"pdf-no-end", "pdfium", {"pdf_text"}, {"pdfium"}, {"structure_corrupt"}},
    };
    for (const StageTimeoutCase& c : cases) {
        const std::string label = std::string(c.file) + " expiring at '" + c.expireAt + "'";
        const std::string expireAt = c.expireAt;
        // The driver calls this at the start of each stage with its own deadline. Moving the end
        // back to the start makes it pass at once, so the time-out lands on the same stage on a
        // machine of any speed. An empty expireAt matches no stage.
        const StageHook expire = [&expireAt](std::string_view stage, Deadline& deadline) {
            if (stage == expireAt)
                deadline.end = deadline.start;
        };
        Analysis analysis;
        // Ten minutes, so that only the hook can end the run.
        ASSERT_EQ(AnalyzeFile(PathOf(files, c.file), Options{}, Deadline::FromNow(600000),
                              analysis, expire),
                  kDriverOk)
            << label;
        std::vector<std::string> issues;
        for (const GroupedIssue& issue : GroupFindings(analysis))
            issues.push_back(issue.issueType);
        EXPECT_EQ(issues, c.issues) << label;
        EXPECT_EQ(analysis.finishedStages, c.finished) << label;
        EXPECT_EQ(analysis.unfinishedStages, c.unfinished) << label;

        const std::string json = ToJson(analysis);
        // Matches the order of the fields too: status first, then timeout.
        const std::string mark = R"("analysis":{"status":"partial","timeout":true,)";
        if (expireAt.empty()) {
            EXPECT_EQ(analysis.status, "complete") << label;
            // A complete analysis leaves this key out of the report altogether.
            EXPECT_EQ(json.find("\"analysis\""), std::string::npos) << label;
        } else {
            EXPECT_EQ(analysis.status, "partial") << label;
            EXPECT_NE(json.find(mark), std::string::npos) << label << ": " << json;
        }
    }
}

// Real budgets end wherever the machine has got to: whatever stage that is, a sound file is never
// reported damaged, and a report cut short says so.
TEST(AnalyzeFile, ShortBudgetsNeverMakeASoundFileDamaged)
{
    const SoundFiles files;
    for (const char* file : {"mp4", "pdf", "docx"}) {
        // Which stage each budget reaches depends on the machine, so the checks below hold for any
        // of them.
        for (const uint32_t budgetMs : {1u, 20u, 50u}) {
            Options options;
            options.timeoutMs = budgetMs;
            Analysis analysis;
            ASSERT_EQ(AnalyzeFile(PathOf(files, file), options, analysis), kDriverOk);
            const std::string json = ToJson(analysis);
            EXPECT_EQ(analysis.damagePercent, 0) << file << " " << budgetMs << " ms: " << json;
            EXPECT_TRUE(analysis.findings.empty()) << json;
            // Compares two truth values, so it fails both when a partial run lacks the mark and
            // when a complete one carries it.
            EXPECT_EQ(analysis.status == "partial",
                      json.find(R"("analysis":{"status":"partial")") != std::string::npos)
                << json;
        }
    }
}

TEST(AnalyzeFile, ConcurrentCallsGiveTheSingleThreadReports)
{
    TempFolder folder;
    const std::vector<std::string> paths = {
        folder.write("a.mp4", ""),        folder.write("b.png", ""),
        folder.write("c.pdf", ""),        folder.write("d.txt", "hello"),
        folder.write("e.ai", "%!PS"),     folder.write("f.docx", ""),
        folder.writeSparse("g.ai", 17 * MiB, {{16 * MiB, "%PDF-"}}),
        folder.write("h.jpg", "\xFF\xD8"),
    };
    // A budget no loaded machine reaches: a run cut short by its deadline would differ for the
    // wrong reason.
    Options options;
    options.timeoutMs = 600000;
    // Level and number of notes are added to the JSON, so that a difference in them shows as well.
    auto reportOf = [&options](const std::string& path) {
        Analysis analysis;
        AnalyzeFile(path, options, analysis);
        return ToJson(analysis) + " " + std::to_string(analysis.level) + " " +
               std::to_string(analysis.notes.size());
    };
    // Taken before any thread starts, as the reference for all of them.
    std::vector<std::string> expected;
    for (const std::string& path : paths)
        expected.push_back(reportOf(path));

    // Sized in advance, one list per thread: each thread appends only to its own, so no lock is
    // needed.
    std::vector<std::vector<std::string>> seen(paths.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < paths.size(); ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and lives until the joins below. With eight paths and eight rounds each thread
        // analyses every file once, beginning at a different one: thread 6 takes 6, 7, 0 and so on
        // to 5.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round)
                seen[t].push_back(reportOf(paths[(t + round) % paths.size()]));
        });
    }
    // All threads must be done before their lists are read.
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < paths.size(); ++t) {
        for (int round = 0; round < 8; ++round)
            EXPECT_EQ(seen[t][round], expected[(t + round) % paths.size()]);
    }
}

}  // namespace
}  // namespace qe_repair_report
