#pragma once

// The checks and probes that AnalyzeFile hands a file to, as its format's row names them. Each
// records evidence through AddFinding and notes in the Analysis and never fails the call; each
// loop stops at the deadline. The driver owns the order and drops the findings of a stage the
// deadline cut short; the stages own what they look at.

#include <cstdint>
#include <span>
#include <string>

#include "FormatRegistry.h"
#include "RepairReport.h"

namespace qe_repair_report {

// The read buffer: the whole file up to 16 MiB, else its first and last 8 MiB joined.
using ReadBuffer = std::span<const uint8_t>;

// Signature tests for the formats without a walk of their own (SignatureChecks).
void AnalyzeBasicSignature(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis);

// PNG chunk and JPEG segment walks over the read buffer (ImageWalks). Both need the whole file
// in the buffer; a larger file gets a note instead.
void AnalyzePng(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                const Deadline& deadline);

// What the PNG walk learnt that spares the media probe a second pass over the file: a still
// picture (no animation chunk) whose chunks are all framed soundly (lengths inside the file, an
// empty IEND, nothing after it), so that FFmpeg's demuxer would hand the decoder the whole file
// as one packet. A CRC mismatch or a misplaced chunk is left to the decoder, which sees the
// same bytes either way.
struct PngWalkFacts {
    bool framedStill = false;
    uint32_t width = 0;
    uint32_t height = 0;
};
void AnalyzePng(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                const Deadline& deadline, PngWalkFacts& facts);
void AnalyzeJpeg(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                 const Deadline& deadline);

// WebP: the signature test, then the RIFF chunks of an animated picture (WebpChecks).
void AnalyzeWebp(const std::string& path, ReadBuffer buffer, uint64_t fileSize,
                 Analysis& analysis, const Deadline& deadline);

// Container walks (ContainerWalks). Each opens its own file with OpenUtf8Binary and seeks from
// element to element without loading payloads; the driver evaluates the state afterwards, also
// after a time-out, and then counts none of the stage's findings.
struct IsoBmffState {
    bool ftypSeen = false;
    bool moovSeen = false;
    bool mdatSeen = false;
    bool moofSeen = false;
    bool trakSeen = false;
    bool stblSeen = false;
    bool invalidBoxSize = false;
    bool sampleTableTruncated = false;
    bool invalidChunkOffset = false;
    int32_t validBoxCount = 0;
};

struct AviState {
    bool headerValid = false;  // "RIFF" .... "AVI " read at the start of the file
    bool moviSeen = false;
    bool idx1Seen = false;
    bool indxSeen = false;
    bool chunkSizeOutOfRange = false;
};

struct MatroskaState {
    bool ebmlHeaderSeen = false;
    bool segmentSeen = false;
    bool tracksSeen = false;
    bool clusterSeen = false;
    bool cuesSeen = false;
    bool boundaryInvalid = false;
    uint64_t position = 0;
};

IsoBmffState WalkIsoBmff(const std::string& path, uint64_t fileSize, Analysis& analysis,
                         const Deadline& deadline);
void EvaluateIsoBmff(const IsoBmffState& state, Analysis& analysis);

AviState WalkAvi(const std::string& path, uint64_t fileSize, Analysis& analysis,
                 const Deadline& deadline);
void EvaluateAvi(const AviState& state, Analysis& analysis);

MatroskaState WalkMatroska(const std::string& path, uint64_t fileSize, Analysis& analysis,
                           const Deadline& deadline);
void EvaluateMatroska(const MatroskaState& state, Analysis& analysis);

// ZIP-based packages (Office Open XML, EPUB, iWork, plain ZIP) and compound files. The flavour
// says which parts the package must hold beyond a sound archive.
void AnalyzeZip(const std::string& path, uint64_t fileSize, Analysis& analysis,
                PackageFlavour flavour, const Deadline& deadline);
void AnalyzeCfb(const std::string& path, ReadBuffer buffer, uint64_t fileSize,
                Analysis& analysis, const Deadline& deadline);

// PDF: the text checks over the read buffer, then the render probe (PdfRenderProbe).
void AnalyzePdfText(ReadBuffer buffer, Analysis& analysis);
bool AnalyzeWithPdfium(const std::string& path, const Options& options, const Deadline& deadline,
                       Analysis& analysis);

// The media probe: test-decodes frames at a few positions through FFmpeg (MediaProbe).
bool AnalyzeWithFfmpeg(const std::string& path, const Options& options, const Deadline& deadline,
                       Analysis& analysis);
// For a PNG the walk found framed soundly: decodes the walked bytes once, straight through the
// decoder, and records what the demuxing probe would record for that picture. True when the picture
// decoded cleanly and the record is complete; false, with the record untouched, when the full
// probe must look (a decoder error, a picture above the pixel limit, a name FFmpeg would read
// as a file pattern).
bool ProbeFramedStillPng(const std::string& path, ReadBuffer file, const PngWalkFacts& facts,
                        const Deadline& deadline, Analysis& analysis);

}  // namespace qe_repair_report
