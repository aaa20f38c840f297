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

bool IsOneOf(std::string_view extension, std::initializer_list<std::string_view> set)
{
    return std::find(set.begin(), set.end(), extension) != set.end();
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

void AnalyzeVideo(const std::string& path, std::vector<uint8_t>& buffer, uint64_t fileSize,
                  const Options& options, const Deadline& deadline, Analysis& analysis)
{
    const std::string& extension = analysis.extension;
    if (IsOneOf(extension, {"mp4", "mov", "m4v", "3gp", "3g2", "insv"})) {
        const IsoBmffState state = WalkIsoBmff(path, fileSize, analysis, deadline);
        EvaluateIsoBmff(state, analysis);
    } else if (extension == "avi") {
        const AviState state = WalkAvi(path, fileSize, analysis, deadline);
        EvaluateAvi(state, analysis);
    } else if (IsOneOf(extension, {"mkv", "webm"})) {
        const MatroskaState state = WalkMatroska(path, fileSize, analysis, deadline);
        EvaluateMatroska(state, analysis);
    } else {
        analysis.level = 0;
        AnalyzeBasicSignature(buffer, fileSize, analysis);
    }
    ReleaseBuffer(buffer);
    AnalyzeWithFfmpeg(path, options, deadline, analysis);
}

void AnalyzeImage(const std::string& path, std::vector<uint8_t>& buffer, uint64_t fileSize,
                  const Options& options, const Deadline& deadline, Analysis& analysis)
{
    const std::string& extension = analysis.extension;
    if (extension == "png") {
        AnalyzePng(buffer, fileSize, analysis, deadline);
    } else if (IsOneOf(extension, {"jpg", "jpeg"})) {
        AnalyzeJpeg(buffer, fileSize, analysis, deadline);
    } else {
        analysis.level = std::min(analysis.level, 1);
        AnalyzeBasicSignature(buffer, fileSize, analysis);
        // An SVG is text: no decoder could sample it.
        if (extension == "svg")
            return;
    }
    ReleaseBuffer(buffer);
    AnalyzeWithFfmpeg(path, options, deadline, analysis);
}

void AnalyzeDocument(const std::string& path, std::vector<uint8_t>& buffer, uint64_t fileSize,
                     const Options& options, const Deadline& deadline, Analysis& analysis)
{
    const std::string& extension = analysis.extension;
    if (IsOneOf(extension, {"docx", "docm", "dotm"})) {
        AnalyzeZip(path, fileSize, analysis, true, false, true, false, deadline);
    } else if (IsOneOf(extension, {"xlsx", "xlsm", "xltm"})) {
        AnalyzeZip(path, fileSize, analysis, true, true, false, false, deadline);
    } else if (IsOneOf(extension, {"pptx", "pptm", "potm"})) {
        AnalyzeZip(path, fileSize, analysis, true, false, false, true, deadline);
    } else if (IsOneOf(extension, {"zip", "epub", "key", "numbers", "pages"})) {
        AnalyzeZip(path, fileSize, analysis, false, false, false, false, deadline);
    } else if (IsOneOf(extension, {"doc", "xls", "ppt", "cfb", "hwp"})) {
        AnalyzeCfb(path, buffer, fileSize, analysis, deadline);
    } else if (extension == "pdf" || (extension == "ai" && HasText(buffer, "%PDF-"))) {
        // Most .ai files are PDF inside; those are checked as PDF from the table's level.
        AnalyzePdfText(buffer, analysis);
        ReleaseBuffer(buffer);
        AnalyzeWithPdfium(path, options, deadline, analysis);
    } else {
        analysis.level = 0;
        if (extension == "ai")
            analysis.notes.emplace_back("ai.non_pdf_variant.basic");
        AnalyzeBasicSignature(buffer, fileSize, analysis);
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
    } else if (analysis.fileType == "video") {
        AnalyzeVideo(path, buffer, fileSize, options, deadline, analysis);
    } else if (analysis.fileType == "image") {
        AnalyzeImage(path, buffer, fileSize, options, deadline, analysis);
    } else {
        AnalyzeDocument(path, buffer, fileSize, options, deadline, analysis);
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
