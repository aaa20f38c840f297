#include "AnalysisDriver.h"

#include <algorithm>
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

// The row's structure check. The checks over the read buffer run before it is released.
void RunChecker(const FormatInfo& format, const std::string& path, std::vector<uint8_t>& buffer,
                uint64_t fileSize, const Options& options, const Deadline& deadline,
                Analysis& analysis)
{
    switch (format.checker) {
    case Checker::IsoMedia:
        EvaluateIsoBmff(WalkIsoBmff(path, fileSize, analysis, deadline), analysis);
        break;
    case Checker::Avi:
        EvaluateAvi(WalkAvi(path, fileSize, analysis, deadline), analysis);
        break;
    case Checker::Matroska:
        EvaluateMatroska(WalkMatroska(path, fileSize, analysis, deadline), analysis);
        break;
    case Checker::Png:
        AnalyzePng(buffer, fileSize, analysis, deadline);
        break;
    case Checker::Jpeg:
        AnalyzeJpeg(buffer, fileSize, analysis, deadline);
        break;
    case Checker::Webp:
        AnalyzeWebp(path, buffer, fileSize, analysis, deadline);
        break;
    case Checker::Package:
        AnalyzeZip(path, fileSize, analysis, format.flavour, deadline);
        break;
    case Checker::CompoundFile:
        AnalyzeCfb(path, buffer, fileSize, analysis, deadline);
        break;
    case Checker::PdfInside:
        if (!HasText(buffer, "%PDF-")) {
            analysis.level = 0;
            analysis.notes.emplace_back("ai.non_pdf_variant.basic");
            AnalyzeBasicSignature(buffer, fileSize, analysis);
            break;
        }
        [[fallthrough]];
    case Checker::Pdf:
        AnalyzePdfText(buffer, analysis);
        ReleaseBuffer(buffer);
        AnalyzeWithPdfium(path, options, deadline, analysis);
        break;
    case Checker::Signature:
        AnalyzeBasicSignature(buffer, fileSize, analysis);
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
                Analysis& analysis)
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

    if (fileSize == 0) {
        AddEmptyFileFindings(analysis);
    } else {
        RunChecker(format, path, buffer, fileSize, options, deadline, analysis);
        if (format.mediaProbe) {
            ReleaseBuffer(buffer);
            AnalyzeWithFfmpeg(path, options, deadline, analysis);
        }
    }

    const auto now = Deadline::Clock::now();
    if (deadline.PassedAt(now))
        MarkTimeout(analysis);
    analysis.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - deadline.start).count();
    Score(analysis);
    return kDriverOk;
}

}  // namespace qe_repair_report
