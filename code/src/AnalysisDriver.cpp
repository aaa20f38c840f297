#include "AnalysisDriver.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "AnalysisStages.h"
#include "FormatRegistry.h"
#include "IssueClassifier.h"
#include "ReportScoring.h"

namespace qe_repair_report {
namespace {

enum class ReadOutcome { Ok, Failed };

// Reads the head, and past 8 MiB also the tail, into one zero-filled buffer. A file that turns
// out shorter than its size leaves the unread bytes zero: only an open failure or a read error
// fails the read.
ReadOutcome ReadHeadAndTail(const std::string& path, std::vector<uint8_t>& buffer,
                            uint64_t& fileSize)
{
    const BinaryFile file = OpenUtf8Binary(path);
    if (!file.isOpen()) {
        fileSize = 0;
        return ReadOutcome::Failed;
    }
    fileSize = file.size();
    const uint64_t headLength = std::min(fileSize, kHeadTailBytes);
    const uint64_t tailLength =
        fileSize > kHeadTailBytes ? std::min(fileSize - kHeadTailBytes, kHeadTailBytes) : 0;
    buffer.assign(static_cast<size_t>(headLength + tailLength), 0);

    if (headLength > 0 && file.readAt(0, buffer.data(), static_cast<size_t>(headLength)) < 0)
        return ReadOutcome::Failed;
    if (tailLength > 0 && file.readAt(fileSize - tailLength, buffer.data() + headLength,
                                      static_cast<size_t>(tailLength)) < 0)
        return ReadOutcome::Failed;
    return ReadOutcome::Ok;
}

void AddEmptyFileFindings(Analysis& analysis)
{
    if (analysis.fileType == "document") {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "file.empty");
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Critical,
                   "file.empty");
    } else {
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Critical,
                   "file.empty");
    }
}

// The probes open the file themselves, and FFmpeg's image demuxer and PDFium each hold a whole
// file of their own: the read buffer (up to 16 MiB) goes before they start, so that one call's
// memory stays bounded.
void ReleaseBuffer(std::vector<uint8_t>& buffer)
{
    std::vector<uint8_t>().swap(buffer);
}

// Keeps the findings that stood before a stage, as they stood: what the stage added, or merged
// into an earlier finding, goes; what it withdrew (the PDF probe's catalog suspicion, once the
// document loaded) stays withdrawn.
void KeepEarlierFindings(Analysis& analysis, const std::vector<Finding>& before)
{
    std::vector<Finding> kept;
    for (const Finding& finding : before) {
        const bool stillThere =
            std::any_of(analysis.findings.begin(), analysis.findings.end(), [&](const Finding& f) {
                return f.issueType == finding.issueType && f.publicCode == finding.publicCode;
            });
        if (stillThere)
            kept.push_back(finding);
    }
    analysis.findings = std::move(kept);
}

// Runs the stages of one analysis and keeps their account. A bounded stage watches the deadline
// and stops when it passes, before it has seen all it looks at: what such a stage found is not
// counted, since an absent index or an undecoded position may be nothing but the part it never
// reached. The signature and PDF text checks are not bounded: they always run to their end.
class StageRunner {
public:
    StageRunner(Analysis& analysis, Deadline& deadline, const StageHook& hook)
        : m_analysis(analysis), m_deadline(deadline), m_hook(hook)
    {
    }

    template <typename Work>
    void Run(const char* name, bool bounded, Work&& work)
    {
        if (m_hook)
            m_hook(name, m_deadline);
        // Out of time before it began: the stage could only report what it did not reach.
        if (bounded && m_deadline.Passed()) {
            m_analysis.unfinishedStages.emplace_back(name);
            return;
        }
        const std::vector<Finding> before = m_analysis.findings;
        const bool limitReachedBefore = m_analysis.readLimitReached;
        work();
        // A bounded stage that returns after the deadline counts as cut short even when it
        // finished just in time: that costs a verdict, never invents one.
        const bool cutShort = (bounded && m_deadline.Passed()) ||
                              (m_analysis.readLimitReached && !limitReachedBefore);
        if (!cutShort) {
            m_analysis.finishedStages.emplace_back(name);
            return;
        }
        KeepEarlierFindings(m_analysis, before);
        m_analysis.unfinishedStages.emplace_back(name);
    }

    const Deadline& deadline() const { return m_deadline; }

private:
    Analysis& m_analysis;
    Deadline& m_deadline;
    const StageHook& m_hook;
};

constexpr bool kBounded = true;
constexpr bool kToTheEnd = false;

// The row's structure check, as one stage (two for a PDF: its text checks, then the probe). The
// checks over the read buffer run before it is released.
void RunChecker(const FormatInfo& format, const std::string& path, std::vector<uint8_t>& buffer,
                uint64_t fileSize, const Options& options, StageRunner& stages,
                Analysis& analysis, PngWalkFacts& png)
{
    const Deadline& deadline = stages.deadline();
    switch (format.checker) {
    case Checker::IsoMedia:
        stages.Run(kStageIsoBoxes, kBounded, [&] {
            EvaluateIsoBmff(WalkIsoBmff(path, fileSize, analysis, deadline), analysis);
        });
        break;
    case Checker::Avi:
        stages.Run(kStageAviChunks, kBounded, [&] {
            EvaluateAvi(WalkAvi(path, fileSize, analysis, deadline), analysis);
        });
        break;
    case Checker::Matroska:
        stages.Run(kStageMatroskaElements, kBounded, [&] {
            EvaluateMatroska(WalkMatroska(path, fileSize, analysis, deadline), analysis);
        });
        break;
    case Checker::Png:
        stages.Run(kStagePngChunks, kBounded,
                   [&] { AnalyzePng(buffer, fileSize, analysis, deadline, png); });
        break;
    case Checker::Jpeg:
        stages.Run(kStageJpegSegments, kBounded,
                   [&] { AnalyzeJpeg(buffer, fileSize, analysis, deadline); });
        break;
    case Checker::Webp:
        stages.Run(kStageWebpChunks, kBounded,
                   [&] { AnalyzeWebp(path, buffer, fileSize, analysis, deadline); });
        break;
    case Checker::Package:
        stages.Run(kStageZipPackage, kBounded,
                   [&] { AnalyzeZip(path, fileSize, analysis, format.flavour, deadline); });
        break;
    case Checker::CompoundFile:
        stages.Run(kStageCompoundFile, kBounded,
                   [&] { AnalyzeCfb(path, buffer, fileSize, analysis, deadline); });
        break;
    case Checker::PdfInside:
        if (!HasText(buffer, "%PDF-")) {
            analysis.level = 0;
            analysis.notes.emplace_back("ai.non_pdf_variant.basic");
            stages.Run(kStageSignature, kToTheEnd,
                       [&] { AnalyzeBasicSignature(buffer, fileSize, analysis); });
            break;
        }
        [[fallthrough]];
    case Checker::Pdf:
        stages.Run(kStagePdfText, kToTheEnd, [&] { AnalyzePdfText(buffer, analysis); });
        ReleaseBuffer(buffer);
        stages.Run(kStagePdfium, kBounded,
                   [&] { AnalyzeWithPdfium(path, options, deadline, analysis); });
        break;
    case Checker::Signature:
        stages.Run(kStageSignature, kToTheEnd,
                   [&] { AnalyzeBasicSignature(buffer, fileSize, analysis); });
        break;
    }
}

}  // namespace

std::string ExtensionOf(std::string_view path)
{
    const size_t separator = path.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

int AnalyzeFile(const std::string& path, const Options& options, Analysis& analysis)
{
    return AnalyzeFile(path, options, Deadline::FromNow(options.timeoutMs), analysis);
}

int AnalyzeFile(const std::string& path, const Options& options, const Deadline& deadline,
                Analysis& analysis, const StageHook& hook)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return kDriverNotRegularFile;

    analysis = Analysis{};
    analysis.extension = ExtensionOf(path);

    FormatInfo format;
    if (!LookupFormat(analysis.extension, format))
        return kDriverUnsupported;
    analysis.fileType = format.category;
    analysis.level = format.level;

    std::vector<uint8_t> buffer;
    uint64_t fileSize = 0;
    const ReadOutcome outcome = ReadHeadAndTail(path, buffer, fileSize);
    analysis.bytesRead += buffer.size();
    if (outcome == ReadOutcome::Failed)
        return kDriverReadFailed;

    // The stages see this copy, which the hook may move.
    Deadline current = deadline;
    StageRunner stages(analysis, current, hook);
    if (fileSize == 0) {
        AddEmptyFileFindings(analysis);
    } else {
        PngWalkFacts png;
        RunChecker(format, path, buffer, fileSize, options, stages, analysis, png);
        if (format.mediaProbe) {
            // A soundly framed PNG is decoded from the bytes the walk already holds; anything
            // else (and such a PNG whose picture does not decode) goes through the demuxing
            // probe.
            stages.Run(kStageFfmpeg, kBounded, [&] {
                if (png.framedStill && ProbeFramedStillPng(path, buffer, png, current, analysis))
                    return;
                ReleaseBuffer(buffer);
                AnalyzeWithFfmpeg(path, options, current, analysis);
            });
        }
    }

    const auto now = Deadline::Clock::now();
    if (current.PassedAt(now))
        MarkTimeout(analysis);
    analysis.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - current.start).count();
    Score(analysis);
    return kDriverOk;
}

}  // namespace qe_repair_report
