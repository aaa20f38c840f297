/*
 * Checks the bytes read from a file against a table of rules keyed by category and extension.
 * AnalyzeBasicSignature looks up the row, packs the buffer and the file size into an Input and
 * runs the row's signature test. A failed signature ends the check with a single finding;
 * otherwise the row's further test, if it has one, looks for damage behind the signature. Some
 * further tests index the buffer without a size check of their own because the signature test has
 * already made sure of the length. HasSignatureRule uses the same lookup, so both give the same
 * answer about which extensions are covered.
 */
#include "SignatureChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "AnalysisStages.h"
#include "ByteReader.h"
#include "IssueClassifier.h"

namespace qe_repair_report {
namespace {

// What a test gets to see. bytes and buffer are made from the same ReadBuffer, one for typed reads
// and matches, the other for direct indexing. Declared sizes and offsets are compared with
// fileSize, not with the length of the buffer. extension is a view of the string in the Analysis,
// so that string must not change while a test runs.
struct Input {
    ByteReader bytes;
    ReadBuffer buffer;
    uint64_t fileSize;
    std::string_view extension;
};

using SignatureTest = bool (*)(const Input&);
using FurtherTest = void (*)(const Input&, Analysis&);

// One row per family of extensions. A null signature means the family has no signature test:
// only its further test (if any) runs, followed by the note for a format without a rule.
struct Rule {
    std::string_view category;
    std::array<std::string_view, 8> extensions;  // unused slots stay empty
    SignatureTest signature;
    FurtherTest further;
};

bool BeginsWith(const Input& in, std::string_view text, uint64_t offset = 0)
{
    return in.bytes.matches(offset, text.data(), text.size());
}

bool BeginsWithBytes(const Input& in, std::initializer_list<uint8_t> bytes, uint64_t offset = 0)
{
    return in.bytes.matches(offset, std::data(bytes), bytes.size());
}

// Searches the whole buffer, so text formats may have other lines ahead of their mark. The search
// is case-sensitive, which is why some rules list more than one spelling.
bool Contains(const Input& in, const char* text)
{
    return HasText(in.buffer, text);
}

// --- transport streams ----------------------------------------------------------------------

// A .mts or .m2ts may carry the 4-byte time code prefix of 192-byte packets before the first
// sync byte; a plain .ts never does.
uint64_t TransportStreamStart(const Input& in)
{
    // This test has to come first: a plain .ts file whose fifth byte happens to be 0x47 would
    // otherwise be read as if it had a prefix.
    if (in.extension == "ts")
        return 0;
    // For the other extensions a 0x47 at index 4 decides for the prefix even if index 0 holds one
    // too.
    return in.buffer.size() >= 5 && in.buffer[4] == 0x47 ? 4 : 0;
}

bool TransportStreamSignature(const Input& in)
{
    const uint64_t start = TransportStreamStart(in);
    // The bounds check makes an empty buffer fail the signature instead of being indexed.
    return start < in.buffer.size() && in.buffer[start] == 0x47;
}

void TransportStreamCadence(const Input& in, Analysis& analysis)
{
    const uint64_t start = TransportStreamStart(in);
    // 204 is the farthest step tried below, so index start + 204 must exist: at least 205 bytes
    // without a prefix and 209 with one. A shorter buffer is not judged at all.
    if (in.buffer.size() <= start + 204)
        return;
    // The next sync byte sits one packet further on, whichever of the three packet sizes the
    // stream uses.
    for (const uint64_t packet : {188u, 192u, 204u}) {
        // One match is enough. With the prefix, start is 4 and the indexes tried are 192, 196 and
        // 208.
        if (in.buffer[start + packet] == 0x47)
            return;
    }
    AddFinding(analysis, "stream_damaged", Confidence::Medium, Severity::Major,
               "mpegts.sync_byte.cadence_invalid");
}

// --- images ---------------------------------------------------------------------------------

void GifTrailer(const Input& in, Analysis& analysis)
{
    // The emptiness test guards back(), which is undefined on an empty buffer.
    if (!in.buffer.empty() && in.buffer.back() == 0x3B)
        return;
    AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Major,
               "gif.trailer.missing");
}

void BmpDeclaredSize(const Input& in, Analysis& analysis)
{
    uint32_t declared = 0;
    // Only a declared size above the real one counts, so extra bytes after the image are accepted.
    // In a file of 4096 bytes a declared 4096 passes and 5000 is reported; a size field that
    // cannot be read gives no finding.
    if (!in.bytes.le32(2, declared) || declared <= in.fileSize)
        return;
    AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Major,
               "bmp.declared_size.out_of_range");
}

bool TiffSignature(const Input& in)
{
    // The minimum of 8 bytes covers the byte order mark, the version and the offset that
    // TiffFirstIfd reads at index 4.
    return in.buffer.size() >= 8 &&
           (BeginsWithBytes(in, {0x49, 0x49, 0x2A, 0x00}) ||
            BeginsWithBytes(in, {0x4D, 0x4D, 0x00, 0x2A}));
}

void TiffFirstIfd(const Input& in, Analysis& analysis)
{
    // The signature has already limited the first byte to 0x49 or 0x4D, so this one comparison
    // settles the byte order.
    const bool bigEndian = in.buffer[0] == 0x4D;
    uint32_t offset = 0;
    // An offset equal to the file size is already out of range, since no byte of the directory
    // could follow: in a file of 100 bytes, 99 passes and 100 is reported.
    if (!in.bytes.u32(4, bigEndian, offset) || offset < in.fileSize)
        return;
    AddFinding(analysis, "data_damaged", Confidence::High, Severity::Major,
               "tiff.ifd.offset_out_of_range");
}

bool PhotoshopVersion(const Input& in, bool allowLarge)
{
    // The size is tested first because indexes 4 and 5 are read afterwards. Those two bytes form a
    // big-endian version: 1 is accepted for both extensions, 2 only when allowLarge is set.
    if (in.buffer.size() < 6 || !BeginsWith(in, "8BPS") || in.buffer[4] != 0x00)
        return false;
    return in.buffer[5] == 0x01 || (allowLarge && in.buffer[5] == 0x02);
}

// --- text documents -------------------------------------------------------------------------

void TextNulRun(const Input& in, Analysis& analysis)
{
    static constexpr uint8_t kFourNuls[4] = {0, 0, 0, 0};
    // Four zero bytes in a row are required, so shorter runs pass. UTF-16 text in Latin letters,
    // where every second byte is zero, does not form such a run.
    const auto found = std::search(in.buffer.begin(), in.buffer.end(), std::begin(kFourNuls),
                                   std::end(kFourNuls));
    if (found == in.buffer.end())
        return;
    AddFinding(analysis, "content_damaged", Confidence::Low, Severity::Minor,
               "text.binary_nul_sequence.observed");
}

// Within a category the rows are tried top to bottom; each extension stands in one row.
const Rule kRules[] = {
    // Video.
    {"video", {"flv"}, [](const Input& in) { return BeginsWith(in, "FLV"); }, nullptr},
    {"video", {"asf", "wmv"},
     [](const Input& in) {
         return BeginsWithBytes(in, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11});
     },
     nullptr},
    {"video", {"rm", "rmvb"}, [](const Input& in) { return BeginsWith(in, ".RMF"); }, nullptr},
    {"video", {"swf"},
     [](const Input& in) {
         // The first letter tells how the body is stored, so any of the three marks makes a valid
         // start.
         return BeginsWith(in, "FWS") || BeginsWith(in, "CWS") || BeginsWith(in, "ZWS");
     },
     nullptr},
    {"video", {"mxf", "klv"},
     [](const Input& in) { return BeginsWithBytes(in, {0x06, 0x0E, 0x2B, 0x34}); }, nullptr},
    {"video", {"mpeg", "mpg"},
     [](const Input& in) {
         return BeginsWithBytes(in, {0x00, 0x00, 0x01, 0xBA}) ||
                BeginsWithBytes(in, {0x00, 0x00, 0x01, 0xB3});
     },
     nullptr},
    {"video", {"ts", "mts", "m2ts"}, TransportStreamSignature, TransportStreamCadence},

    // Images.
    {"image", {"gif"},
     [](const Input& in) { return BeginsWith(in, "GIF87a") || BeginsWith(in, "GIF89a"); },
     GifTrailer},
    {"image", {"bmp"}, [](const Input& in) { return BeginsWith(in, "BM"); }, BmpDeclaredSize},
    {"image", {"tif", "tiff", "arw", "dng", "nef", "pef", "sr2", "srw"}, TiffSignature,
     TiffFirstIfd},
    {"image", {"cr2"},
     [](const Input& in) { return BeginsWith(in, "II") && BeginsWith(in, "CR", 8); }, nullptr},
    {"image", {"orf"},
     [](const Input& in) {
         return BeginsWithBytes(in, {0x4D, 0x4D, 0x4F, 0x52}) ||
                BeginsWithBytes(in, {0x49, 0x49, 0x52, 0x4F});
     },
     nullptr},
    {"image", {"raf"}, [](const Input& in) { return BeginsWith(in, "FUJIFILMCCD-RAW"); },
     nullptr},
    {"image", {"psd"}, [](const Input& in) { return PhotoshopVersion(in, false); }, nullptr},
    {"image", {"psb"}, [](const Input& in) { return PhotoshopVersion(in, true); }, nullptr},
    {"image", {"webp"},
     [](const Input& in) { return BeginsWith(in, "RIFF") && BeginsWith(in, "WEBP", 8); },
     nullptr},
    {"image", {"heic", "avif", "cr3"},
     [](const Input& in) { return in.buffer.size() >= 12 && BeginsWith(in, "ftyp", 4); },
     nullptr},
    {"image", {"jxl"},
     [](const Input& in) {
         // The short mark starts a bare codestream; in the container form the type stands at
         // offset 4, after the box length.
         return BeginsWithBytes(in, {0xFF, 0x0A}) ||
                (in.buffer.size() >= 12 && BeginsWith(in, "JXL ", 4));
     },
     nullptr},
    {"image", {"svg"},
     [](const Input& in) { return Contains(in, "<svg") || Contains(in, "<SVG"); }, nullptr},

    // Documents.
    {"document", {"rtf"}, [](const Input& in) { return BeginsWith(in, "{\\rtf"); }, nullptr},
    {"document", {"ps"}, [](const Input& in) { return BeginsWith(in, "%!PS"); }, nullptr},
    {"document", {"html", "htm"},
     [](const Input& in) {
         return Contains(in, "<html") || Contains(in, "<HTML") ||
                Contains(in, "<!DOCTYPE html") || Contains(in, "<!doctype html");
     },
     nullptr},
    {"document", {"eml"},
     [](const Input& in) {
         return Contains(in, "From:") || Contains(in, "Subject:") ||
                Contains(in, "MIME-Version:");
     },
     nullptr},
    {"document", {"txt"}, nullptr, TextNulRun},
};

const Rule* FindRule(std::string_view category, std::string_view extension)
{
    for (const Rule& rule : kRules) {
        if (rule.category != category)
            continue;
        // Unused slots hold empty views, so without the first condition an empty extension would
        // match the first row of its category that has a free slot.
        if (!extension.empty() && std::find(rule.extensions.begin(), rule.extensions.end(),
                                            extension) != rule.extensions.end())
            return &rule;
    }
    return nullptr;
}

}  // namespace

bool HasSignatureRule(std::string_view category, std::string_view extension)
{
    const Rule* rule = FindRule(category, extension);
    return rule != nullptr && rule->signature != nullptr;
}

void AnalyzeBasicSignature(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis)
{
    const Rule* rule = FindRule(analysis.fileType, analysis.extension);
    const Input in{ByteReader(buffer), buffer, fileSize, analysis.extension};

    // A row without a signature test skips this branch and goes on to its further test.
    if (rule != nullptr && rule->signature != nullptr && !rule->signature(in)) {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "format.signature.invalid");
        // Leaving here keeps the further test away from bytes that are not of the expected format.
        return;
    }
    if (rule != nullptr && rule->further != nullptr)
        rule->further(in, analysis);
    // Reached for an unknown extension and for a row without a signature alike. A txt file
    // therefore gets the note even when TextNulRun has just added a finding.
    if (rule == nullptr || rule->signature == nullptr)
        analysis.notes.emplace_back("analysis.signature_rule.unavailable");
}

}  // namespace qe_repair_report
