/*
 * Tests PDF analysis at three levels: the marker checks on a buffer, the PDFium probe on a file,
 * and AnalyzeFile, which runs both. The documents are generated into a temporary folder, some of
 * them sound and some damaged, encrypted, slow or huge. The probe works on an Analysis that may
 * already hold findings, so the tests look at what it adds, withdraws and leaves alone. Much of
 * the suite separates real damage from a probe that merely could not finish, because of a
 * password, a deadline, a read limit or a missing library. The latter must not produce a finding.
 */
#include "PdfRenderProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../common/TempFolder.h"
#include "AnalysisDriver.h"
#include "IssueClassifier.h"
#include "PdfFixtures.h"
#include "ReportScoring.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::BuildPdf;
using qe_repair_report_tests::PdfSpec;
using qe_repair_report_tests::TempFolder;

// A negative budget gives a deadline that has already passed, which some tests use on purpose.
Deadline BudgetOf(std::chrono::nanoseconds budget)
{
    const auto now = Deadline::Clock::now();
    return Deadline{now, now + budget};
}

Deadline Generous() { return BudgetOf(std::chrono::seconds(60)); }

// The state in which the probe receives a document: level 1. Sampling a sound document raises it
// to 2, so the level shows whether the probe got through.
Analysis FreshDocument()
{
    Analysis analysis;
    analysis.fileType = "document";
    analysis.extension = "pdf";
    analysis.level = 1;
    return analysis;
}

// Flattens the codes of all findings in order. Two codes merged into one finding look the same
// here as two findings, so tests that care also check the number of findings.
std::vector<std::string> EvidenceOf(const Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const Finding& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    return codes;
}

// Only a view: the string must outlive the span.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Leaves out bytesRead, readLimitReached and unfinishedStages, so two records can count as the
// same while these differ.
bool SameRecord(const Analysis& a, const Analysis& b)
{
    return EvidenceOf(a) == EvidenceOf(b) && a.notes == b.notes && a.facts == b.facts &&
           a.counts == b.counts && a.level == b.level && a.sampleCount == b.sampleCount &&
           a.decodedSampleCount == b.decodedSampleCount && a.status == b.status;
}

// ---------------------------------------------------------------------------------------------
// Text checks

struct TextCase {
    std::string name;
    std::string buffer;
    std::vector<std::string> evidence;
    // Kept apart from the evidence because codes can share a finding. The last case below expects
    // two codes in one.
    size_t findings;
};

class PdfText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PdfText, ReportsWhatTheBufferLacks)
{
    Analysis analysis = FreshDocument();
    AnalyzePdfText(Bytes(GetParam().buffer), analysis);
    EXPECT_EQ(EvidenceOf(analysis), GetParam().evidence);
    EXPECT_EQ(analysis.findings.size(), GetParam().findings);
}

// Either a /Root entry or a catalog type, with or without the space, is enough for the catalog
// check. The last case breaks both markers with a space and must be reported for both.
INSTANTIATE_TEST_SUITE_P(
    Buffers, PdfText,
    ::testing::Values(
        TextCase{"complete", "%PDF-1.7 ... /Root 1 0 R ... %%EOF", {}, 0},
        TextCase{"catalog_without_space", "%PDF-1.7 /Type/Catalog %%EOF", {}, 0},
        TextCase{"catalog_with_space", "%PDF-1.7 /Type /Catalog %%EOF", {}, 0},
        // Without the header nothing else is judged.
        TextCase{"no_header", "garbage /Type /Nothing", {"pdf.header.missing"}, 1},
        TextCase{"empty", "", {"pdf.header.missing"}, 1},
        TextCase{"truncated", "%PDF-1.7 /Root 1 0 R", {"pdf.eof.missing"}, 1},
        TextCase{"no_catalog", "%PDF-1.7 /Type /Page %%EOF", {"pdf.catalog.not_observed"}, 1},
        TextCase{"split_marker_is_not_found", "%PDF-1.7 /Ro ot %%EO F",
                 {"pdf.eof.missing", "pdf.catalog.not_observed"}, 1}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The probe

class PdfiumProbe : public ::testing::Test {
protected:
    // A missing library fails the test instead of skipping it, and the fatal assertion keeps the
    // test body from running with a null pointer.
    void SetUp() override
    {
        m_pdfium = SharedPdfium();
        ASSERT_NE(m_pdfium, nullptr) << "libpdfium.so not found beside the build's lib folder";
    }
    std::string Write(const std::string& name, const PdfSpec& params)
    {
        return m_folder.write(name, BuildPdf(params));
    }

    TempFolder m_folder;
    const PdfiumApi* m_pdfium = nullptr;
};

struct PagesCase {
    std::string name;
    int pages;
    uint64_t sampled;
};

class PdfiumPages : public PdfiumProbe, public ::testing::WithParamInterface<PagesCase> {};

// The sample is the smaller of the page count and three: two pages give 2, ten pages give 3.
TEST_P(PdfiumPages, SamplesFirstMiddleAndLastPage)
{
    PdfSpec params;
    params.pages = GetParam().pages;
    const std::string path = Write("doc.pdf", params);
    Analysis analysis = FreshDocument();
    AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium);

    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    // The subscript inserts 0 for a missing key. As the expected numbers are at least 1, a count
    // that was never written still fails.
    EXPECT_EQ(analysis.counts["pageCount"], static_cast<uint64_t>(GetParam().pages));
    EXPECT_EQ(analysis.counts["sampledPageCount"], GetParam().sampled);
    EXPECT_EQ(analysis.counts["renderedSamplePageCount"], GetParam().sampled);
    EXPECT_EQ(analysis.sampleCount, static_cast<int32_t>(GetParam().sampled));
    EXPECT_EQ(analysis.decodedSampleCount, static_cast<int32_t>(GetParam().sampled));
    EXPECT_TRUE(analysis.facts["contentPresent"]);
    EXPECT_TRUE(analysis.facts["pageTreePresent"]);
    // The key must be absent, not false. Asking with count avoids inserting it.
    EXPECT_EQ(analysis.facts.count("passwordRequired"), 0u);
    EXPECT_EQ(analysis.level, 2);
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfiumPages,
                         ::testing::Values(PagesCase{"one_page", 1, 1}, PagesCase{"two_pages", 2, 2},
                                           PagesCase{"three_pages", 3, 3},
                                           PagesCase{"ten_pages", 10, 3}),
                         [](const auto& info) { return info.param.name; });

// The document loads and is well formed, but it has nothing to show. That counts as damage, unlike
// a document that could not be examined, and the level stays at 1.
TEST_F(PdfiumProbe, AnEmptyPageTreeIsDamagedContent)
{
    PdfSpec params;
    params.emptyPageTree = true;
    const std::string path = Write("empty.pdf", params);
    Analysis analysis = FreshDocument();
    AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium);

    EXPECT_EQ(EvidenceOf(analysis), std::vector<std::string>{"pdfium.page_tree.empty"});
    // at throws on a missing key. With the subscript, a fact that was never written would read as
    // false and pass.
    EXPECT_FALSE(analysis.facts.at("contentPresent"));
    EXPECT_FALSE(analysis.facts.at("pageTreePresent"));
    EXPECT_EQ(analysis.counts.at("pageCount"), 0u);
    EXPECT_EQ(analysis.counts.at("sampledPageCount"), 0u);
    EXPECT_EQ(analysis.counts.at("renderedSamplePageCount"), 0u);
    EXPECT_EQ(analysis.sampleCount, 0);
    EXPECT_EQ(analysis.level, 1);
}

TEST_F(PdfiumProbe, AnEncryptedDocumentIsNotDamaged)
{
    PdfSpec params;
    params.pages = 2;
    const std::string plain = Write("plain.pdf", params);
    const std::string encrypted = m_folder / "locked.pdf";
    std::string reason;
    // The encrypted copy depends on a library that may not be installed, so its absence skips the
    // test and gives the reason.
    if (!qe_repair_report_tests::EncryptPdf(plain, encrypted, reason))
        GTEST_SKIP() << reason;

    Analysis analysis = FreshDocument();
    AnalyzeWithPdfium(encrypted, Generous(), analysis, m_pdfium);

    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"pdf.encrypted.password_required"});
    // The whole map is compared, so the probe may not claim anything about pages or content it
    // could not see.
    EXPECT_EQ(analysis.facts, (std::map<std::string, bool>{{"passwordRequired", true}}));
    EXPECT_TRUE(analysis.counts.empty());
    EXPECT_EQ(analysis.sampleCount, 0);
}

TEST_F(PdfiumProbe, GarbageFailsToLoad)
{
    const std::string path = m_folder.write("noise.pdf", std::string(3000, '\x11'));
    Analysis analysis = FreshDocument();
    AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium);
    EXPECT_EQ(EvidenceOf(analysis), std::vector<std::string>{"pdfium.document.load_failed"});
    EXPECT_TRUE(analysis.counts.empty());
    // Keeps a failed load apart from a locked document, which is reported by a note and this fact
    // instead of a finding.
    EXPECT_EQ(analysis.facts.count("passwordRequired"), 0u);
}

TEST_F(PdfiumProbe, LoadingWithdrawsOnlyTheCatalogSuspicionStandingAlone)
{
    const std::string path = Write("good.pdf", PdfSpec{});

    Analysis alone = FreshDocument();
    // An unrelated finding that must survive, to show that the withdrawal picks out the catalog
    // code and does not clear the list.
    AddFinding(alone, "header_corrupt", Confidence::Low, Severity::Minor, "text.other");
    AddFinding(alone, "structure_corrupt", Confidence::Medium, Severity::Major,
               "pdf.catalog.not_observed");
    AnalyzeWithPdfium(path, Generous(), alone, m_pdfium);
    EXPECT_EQ(EvidenceOf(alone), std::vector<std::string>{"text.other"});

    // Merged with the missing end marker, the finding says more than the catalog: it stays.
    Analysis merged = FreshDocument();
    // The two calls share an issue code, so both pieces of evidence end up in one finding.
    AddFinding(merged, "structure_corrupt", Confidence::High, Severity::Critical,
               "pdf.eof.missing");
    AddFinding(merged, "structure_corrupt", Confidence::Medium, Severity::Major,
               "pdf.catalog.not_observed");
    AnalyzeWithPdfium(path, Generous(), merged, m_pdfium);
    EXPECT_EQ(EvidenceOf(merged),
              (std::vector<std::string>{"pdf.eof.missing", "pdf.catalog.not_observed"}));
}

TEST_F(PdfiumProbe, ASlowPageUnderAShortBudgetIsNeitherRenderedNorFailed)
{
    PdfSpec params;
    params.pages = 3;
    params.pageContent = "0.5 g 1 1 198 198 re f\n";
    // 200000 fills of 23 bytes make 4.6 MB of drawing operators per page, nearly all of the page's
    // area painted again each time.
    params.pageContentRepeat = 200000;
    const std::string path = Write("slow.pdf", params);

    Analysis analysis = FreshDocument();
    AnalyzeWithPdfium(path, BudgetOf(std::chrono::milliseconds(30)), analysis, m_pdfium);

    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    // A fast machine may finish a page within 30 ms, so the test asks for fewer than three, not
    // for none.
    EXPECT_LT(analysis.decodedSampleCount, 3);
    EXPECT_EQ(analysis.counts["renderedSamplePageCount"],
              static_cast<uint64_t>(analysis.decodedSampleCount));
    // Level 2 would claim that the sample was rendered in full.
    EXPECT_NE(analysis.level, 2);
}

TEST_F(PdfiumProbe, WithoutTheLibraryOnlyANoteIsAdded)
{
    // The folder exists but holds no such file. LoadPdfium reports failure through an empty
    // optional.
    EXPECT_FALSE(LoadPdfium(m_folder / "libpdfium.so").has_value());
    EXPECT_FALSE(LoadPdfium("libpdfium.so").has_value()) << "a bare name must not be searched";
    // A real shared library that is not PDFium lacks the calls.
    EXPECT_FALSE(LoadPdfium("/lib/x86_64-linux-gnu/libm.so.6").has_value());

    const std::string path = Write("good.pdf", PdfSpec{});
    Analysis analysis = FreshDocument();
    AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
               "pdf.eof.missing");
    // A null library pointer is a supported input. The earlier finding and the level must come
    // through unchanged.
    AnalyzeWithPdfium(path, Generous(), analysis, nullptr);
    EXPECT_EQ(EvidenceOf(analysis), std::vector<std::string>{"pdf.eof.missing"});
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"pdfium.library.unavailable"});
    EXPECT_EQ(analysis.level, 1);
}

TEST_F(PdfiumProbe, APassedDeadlineChangesNothing)
{
    const std::string path = Write("good.pdf", PdfSpec{});
    Analysis analysis = FreshDocument();
    const Analysis before = analysis;
    AnalyzeWithPdfium(path, BudgetOf(std::chrono::nanoseconds(-1)), analysis, m_pdfium);
    EXPECT_TRUE(SameRecord(analysis, before));
    // Even the note about the missing library is not added, so the deadline takes precedence over
    // the library check.
    AnalyzeWithPdfium(path, BudgetOf(std::chrono::nanoseconds(-1)), analysis, nullptr);
    EXPECT_TRUE(SameRecord(analysis, before));
}

// Another thread holds the PDFium lock for the whole call, so the probe can return only by giving
// up the wait. If it waited without a limit the test would hang, because the holder is released
// after the call.
TEST_F(PdfiumProbe, AWaiterGivesUpAtItsOwnDeadline)
{
    const std::string path = Write("good.pdf", PdfSpec{});
    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        // The PDFium lock is taken before held is set, so once the main thread sees the flag the
        // lock is surely taken. Waiting on changed gives up gate but keeps this lock.
        std::lock_guard pdfium(PdfiumMutex());
        std::unique_lock lock(gate);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(gate);
        // The predicate covers a notification sent before this wait began as well as a spurious
        // wakeup.
        changed.wait(lock, [&] { return held; });
    }

    Analysis analysis = FreshDocument();
    const Analysis before = analysis;
    AnalyzeWithPdfium(path, BudgetOf(std::chrono::milliseconds(50)), analysis, m_pdfium);
    EXPECT_TRUE(SameRecord(analysis, before));

    {
        // Changing the flag under gate means the holder cannot miss it between testing the
        // predicate and going to sleep.
        std::lock_guard lock(gate);
        release = true;
    }
    changed.notify_all();
    // The thread uses gate, changed and the flags by reference, so it must end before they go out
    // of scope.
    holder.join();
}

TEST_F(PdfiumProbe, ConcurrentAnalysesTakeTurns)
{
    PdfSpec params;
    params.pages = 4;
    const std::string path = Write("good.pdf", params);
    // Sized once and not changed afterwards, because each thread keeps a reference to its own
    // element.
    std::vector<Analysis> results(4, FreshDocument());
    std::vector<std::thread> threads;
    for (Analysis& analysis : results)
        threads.emplace_back([&] { AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium); });
    for (std::thread& thread : threads)
        thread.join();
    for (const Analysis& analysis : results) {
        EXPECT_TRUE(analysis.findings.empty());
        // Each thread must get its turn and a full result. One that gave up waiting would have
        // stayed at level 1.
        EXPECT_EQ(analysis.level, 2);
    }
}

// A "%PDF" header, a 20 GB hole and a trailer whose startxref points into the hole: PDFium
// rebuilds the cross-reference table by reading the whole file. Sparse, it costs no disk.
std::string WriteHugeBrokenPdf(const TempFolder& folder)
{
    constexpr uint64_t kSize = 20ull * 1000 * 1000 * 1000;
    // The head and tail hold the header, a /Root entry and the end marker, so the text checks have
    // nothing to report. The trailer is placed so that it ends exactly at kSize.
    static constexpr std::string_view kTrailer =
        "\ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n123456789\n%%EOF\n";
    return folder.writeSparse("hole.pdf", kSize,
                              {{0, "%PDF-1.7\n"}, {kSize - kTrailer.size(), kTrailer}});
}

int64_t MillisecondsSince(Deadline::Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Deadline::Clock::now() - start)
        .count();
}

// Whether the load reached its read limit or the deadline first depends on the machine; either
// way the probe lets go of PDFium within its budget and finds nothing in what it did not read.
// The bound is the test's own measure, loose enough for a loaded machine.
TEST_F(PdfiumProbe, AHugeFileWithABrokenTableEndsWithinItsBudget)
{
    const std::string path = WriteHugeBrokenPdf(m_folder);
    constexpr uint32_t kBudgetMs = 2000;
    Options options;
    // The budget covers the whole driver run, text checks included, not just the probe.
    options.timeoutMs = kBudgetMs;
    const auto start = Deadline::Clock::now();
    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, options, analysis), kDriverOk);
    const int64_t elapsed = MillisecondsSince(start);
    RecordProperty("elapsedMs", static_cast<int>(elapsed));
    // One second of slack: the run must end in under 3000 ms.
    EXPECT_LT(elapsed, kBudgetMs + 1000);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_EQ(analysis.status, "partial");
    // The stage is named as unfinished, which tells a reader of the report why there are no
    // findings about the pages.
    EXPECT_EQ(analysis.unfinishedStages, std::vector<std::string>{"pdfium"});
    EXPECT_NE(ToJson(analysis).find(R"("analysis":{"status":"partial")"), std::string::npos);

    // Without the read limit only the deadline stops the reads.
    Analysis unlimited = FreshDocument();
    const auto probeStart = Deadline::Clock::now();
    AnalyzeWithPdfium(path, BudgetOf(std::chrono::milliseconds(300)), unlimited, m_pdfium,
                      UINT64_MAX);
    // 300 ms of budget and the same second of slack.
    EXPECT_LT(MillisecondsSince(probeStart), 300 + 1000);
    EXPECT_TRUE(unlimited.findings.empty()) << ::testing::PrintToString(EvidenceOf(unlimited));
    // No page count, because the load never completed.
    EXPECT_TRUE(unlimited.counts.empty());
}

// A small limit stops a sound load too: that is a read limit, not damage.
TEST_F(PdfiumProbe, ALoadStoppedAtTheReadLimitIsNoFinding)
{
    const std::string path = Write("good.pdf", PdfSpec{});
    Analysis analysis = FreshDocument();
    // The last argument is the number of bytes the load may read. Sixteen cannot cover the
    // document, while the 60 second deadline stays out of play.
    AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium, 16);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_TRUE(analysis.readLimitReached);
    // The status and the note report the cut, so the result cannot be taken for a clean pass.
    EXPECT_EQ(analysis.status, "partial");
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"pdfium.load.read_limit_reached"});
    EXPECT_TRUE(analysis.counts.empty());
}

// A PDF 1.5 whose cross-reference table is a stream: PDFium reads the stream's data while the
// document loads.
std::string PdfWithCrossReferenceStream()
{
    std::string pdf = "%PDF-1.5\n";
    std::vector<size_t> offsets;
    const auto object = [&](const std::string& body) {
        // Recorded before the object is appended, so it is the object's start. The new size of the
        // list is then the object's number.
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // The stream lists itself as object 4, so its own offset must be known before the entries are
    // built.
    offsets.push_back(pdf.size());
    // Entries of 1 + 2 + 1 bytes: type, offset, generation.
    std::string entries{'\0', '\0', '\0', '\xff'};
    // Offsets are stored high byte first and must fit 16 bits, which this tiny file ensures.
    // Object 1 follows the 9 byte header, so its entry is 1, 0, 9, 0. With the free entry in front
    // there are five entries, 20 bytes in all.
    for (const size_t offset : offsets)
        entries += std::string{'\1', char(offset >> 8), char(offset & 0xff), '\0'};
    pdf += "4 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R /Length " +
           std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
    // startxref gives the start of the stream object itself, as there is no separate table.
    pdf += "startxref\n" + std::to_string(offsets.back()) + "\n%%EOF\n";
    return pdf;
}

// A limit met at any read of the load, that of a stream's data too, ends the load without a
// finding; PDFium stops the process when that read fails, so withheld bytes must never fail it.
TEST_F(PdfiumProbe, ALoadStoppedAtAnyReadIsNoFinding)
{
    const std::string pdf = PdfWithCrossReferenceStream();
    const std::string path = m_folder.write("xref-stream.pdf", pdf);
    Analysis whole = FreshDocument();
    AnalyzeWithPdfium(path, Generous(), whole, m_pdfium);
    // Proves that the document is sound when read in full. Otherwise the loop below would compare
    // against a failure.
    ASSERT_EQ(whole.level, 2) << ::testing::PrintToString(EvidenceOf(whole));
    // Tries each limit from 0 up to the file's size, so the cut falls at each possible byte,
    // inside the stream's data as well.
    for (uint64_t limit = 0; limit <= pdf.size(); ++limit) {
        Analysis analysis = FreshDocument();
        AnalyzeWithPdfium(path, Generous(), analysis, m_pdfium, limit);
        EXPECT_TRUE(analysis.findings.empty()) << limit << ": " << ::testing::PrintToString(EvidenceOf(analysis));
        // A run either admits that it was cut short or gives the full result. Anything between the
        // two would be a partial answer passed off as complete.
        EXPECT_TRUE(analysis.readLimitReached || SameRecord(analysis, whole)) << limit;
    }
}

// ---------------------------------------------------------------------------------------------
// Through the driver: text checks, then the probe

std::string Slurp(const std::string& path)
{
    // Binary mode and stream iterators keep the bytes as they are, zeros and line ends included.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PdfiumProbe, ACatalogOnlyInTheUnreadMiddleIsWithdrawnOnceTheDocumentLoads)
{
    PdfSpec params;
    // The padding is written before the body and again after it, so the file exceeds 20 MiB with
    // the catalog and the trailer in between.
    params.padding = 10ull * 1024 * 1024;
    const std::string path = Write("large.pdf", params);

    // The text checks alone see only head and tail and suspect the catalog.
    const std::string bytes = Slurp(path);
    // Makes sure that head and tail do not overlap, so there really is a middle they miss.
    ASSERT_GT(bytes.size(), 2 * kHeadTailBytes);
    // Rebuilds the kind of buffer the text checks work on: the start of the file joined directly
    // to its end.
    const std::string readBuffer =
        bytes.substr(0, kHeadTailBytes) + bytes.substr(bytes.size() - kHeadTailBytes);
    Analysis textOnly = FreshDocument();
    AnalyzePdfText(Bytes(readBuffer), textOnly);
    // Sets up the point of the test: the suspicion does arise from this buffer, so its absence
    // below means that it was withdrawn.
    ASSERT_EQ(EvidenceOf(textOnly), std::vector<std::string>{"pdf.catalog.not_observed"});

    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_EQ(analysis.level, 2);
}

TEST_F(PdfiumProbe, AMissingHeaderIsReportedAndTheProbeStillRuns)
{
    PdfSpec params;
    // As long as the usual header, so the damage is a single changed letter and the rest of the
    // file stays at the same offsets.
    params.header = "%XDF-1.4\n";
    const std::string path = Write("headless.pdf", params);
    struct stat status {};
    // Taken before the analysis, to be compared at the end.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const std::string bytes = Slurp(path);

    Analysis analysis;
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    const std::vector<std::string> evidence = EvidenceOf(analysis);
    // Looks for single codes instead of comparing the whole list, because the test leaves open
    // whether PDFium accepts such a document.
    EXPECT_NE(std::find(evidence.begin(), evidence.end(), "pdf.header.missing"), evidence.end());
    EXPECT_EQ(std::find(evidence.begin(), evidence.end(), "pdf.eof.missing"), evidence.end());
    EXPECT_EQ(std::find(evidence.begin(), evidence.end(), "pdf.catalog.not_observed"),
              evidence.end());
    // The probe ran: it wrote the page facts or its load failure.
    EXPECT_TRUE(analysis.counts.count("pageCount") == 1 ||
                std::find(evidence.begin(), evidence.end(), "pdfium.document.load_failed") !=
                    evidence.end());

    // Neither the bytes nor the modification time of the file changed.
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Reading may update the access time, so the test compares content and modification time, the
    // latter down to the nanosecond.
    EXPECT_EQ(Slurp(path), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, status.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, status.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace qe_repair_report
