/*
 * Builds media and PDF samples in memory first and writes them to disk in a separate step.
 * MakeMediaSamples has each video and image encoded once into the scratch folder, reads the bytes
 * back, deletes the file and derives the damaged variants from copies, so the good bytes stay
 * intact; PDFs are built straight into strings. Finished samples pass through Add into one vector,
 * and WriteSamples later places them by folder name. A fixture that fails to encode leaves its
 * samples out, and the caller gets no error for it.
 */
#include "MediaSamples.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "Probes/MediaFixtures.h"
#include "Probes/PdfFixtures.h"

namespace qe_repair_report_bench {
namespace {

using qe_repair_report_tests::VideoSpec;

// A file that cannot be opened comes back as an empty string, which Add later drops.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Big-endian read: the bytes 00 00 01 00 give 256. The result is 64 bits wide so that TopLevelBox
// can shift it by 32 without loss. at() throws when the four bytes run past the end.
uint64_t Be32(const std::string& b, size_t at)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// Offset of the first top-level ISO box of type, or npos.
size_t TopLevelBox(const std::string& b, const std::string& type)
{
    size_t pos = 0;
    while (pos + 8 <= b.size()) {
        uint64_t size = Be32(b, pos);
        if (b.compare(pos + 4, 4, type) == 0)
            return pos;
        // A 32-bit size of 1 means the real size follows the type as a 64-bit number, held here in
        // two halves.
        if (size == 1 && pos + 16 <= b.size())
            size = (Be32(b, pos + 8) << 32) | Be32(b, pos + 12);
        // A size below 8 would not even cover the box's own header, and 0 would keep pos where it
        // is forever. The type is compared before this check, so a matching box is still found
        // whatever its size says.
        if (size < 8)
            return std::string::npos;
        pos += size;
    }
    return std::string::npos;
}

// XOR with a non-zero constant changes the byte whatever its value, so the damage is certain.
// Flipping the same byte twice would restore it. Positions past the end are skipped.
void Flip(std::string& b, size_t at, size_t count = 1)
{
    for (size_t i = 0; i < count && at + i < b.size(); ++i)
        b[at + i] = static_cast<char>(b[at + i] ^ 0x5A);
}

// Rounds down: 1001 bytes cut to 70 percent keep 700.
std::string Cut(std::string b, int percent)
{
    b.resize(b.size() * static_cast<size_t>(percent) / 100);
    return b;
}

// Sixteen bytes are enough to wipe the signature; in a PNG they cover its 8 signature bytes and
// the length and type of the first chunk.
std::string ZeroHead(std::string b, size_t count = 16)
{
    for (size_t i = 0; i < count && i < b.size(); ++i)
        b[i] = 0;
    return b;
}

// Inside the media data, where a flip damages a frame but no structure: the middle of mdat for
// ISO files, the middle of the file for the others (index and headers sit at the ends).
std::string FlipContent(std::string b, const std::string& extension)
{
    size_t from = b.size() / 2;
    if (extension == "mp4" || extension == "mov") {
        const size_t mdat = TopLevelBox(b, "mdat");
        // An mdat at offset 40 with size 1000 puts the first flip at 540.
        if (mdat != std::string::npos)
            from = mdat + static_cast<size_t>(Be32(b, mdat)) / 2;
    }
    // The 64 flips lie 97 bytes apart and so spread over 6112 bytes; Flip drops those that would
    // fall past the end.
    for (size_t i = 0; i < 64; ++i)
        Flip(b, from + i * 97);
    return b;
}

void Add(std::vector<SampleFile>& out, const std::string& folder, const std::string& name,
         std::string bytes)
{
    // An empty sample would only be an empty file on disk, so it is left out here for all callers.
    if (!bytes.empty())
        out.push_back({folder, name, std::move(bytes)});
}

void AddVideo(std::vector<SampleFile>& out, const std::filesystem::path& scratch,
              const std::string& name, const std::string& extension, const VideoSpec& params)
{
    const std::filesystem::path path = scratch / (name + "." + extension);
    if (!qe_repair_report_tests::WriteVideo(path.string(), params))
        return;
    const std::string good = ReadFile(path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    Add(out, "good", name + "." + extension, good);
    Add(out, "damaged", name + "-truncated-70." + extension, Cut(good, 70));
    Add(out, "damaged", name + "-truncated-30." + extension, Cut(good, 30));
    Add(out, "damaged", name + "-head-zeroed." + extension, ZeroHead(good));
    Add(out, "damaged-content", name + "-frames-flipped." + extension, FlipContent(good, extension));

    if (extension == "mp4" || extension == "mov") {
        const size_t moov = TopLevelBox(good, "moov");
        if (moov != std::string::npos) {
            std::string renamed = good;
            // The type sits 4 bytes into the box. The new type is as long as the old one, so no
            // offset moves: readers skip the box as free space while the media data stays whole.
            renamed.replace(moov + 4, 4, "free");
            Add(out, "damaged", name + "-index-lost." + extension, renamed);
        }
    } else if (extension == "avi") {
        // Bytes 4 to 7 hold the RIFF size, little-endian; set to FF they claim 4294967295 bytes,
        // far more than the file has.
        std::string raised = good;
        for (int i = 4; i < 8; ++i)
            raised[static_cast<size_t>(i)] = '\xFF';
        Add(out, "damaged", name + "-riff-size." + extension, raised);
    } else if (extension == "ts") {
        // Transport stream packets are 188 bytes long and start with a sync byte. Only those in
        // the first half are cleared, so the second half still has intact packets.
        std::string sync = good;
        for (size_t at = 0; at < sync.size() / 2; at += 188)
            sync[at] = 0;
        Add(out, "damaged", name + "-sync-lost." + extension, sync);
    }
}

void AddImage(std::vector<SampleFile>& out, const std::filesystem::path& scratch,
              const std::string& encoder, const std::string& extension)
{
    const std::filesystem::path path = scratch / ("image." + extension);
    if (!qe_repair_report_tests::WriteImage(path.string(), encoder))
        return;
    const std::string good = ReadFile(path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    Add(out, "good", "image." + extension, good);
    Add(out, "damaged", "truncated-70." + extension, Cut(good, 70));
    Add(out, "damaged", "head-zeroed." + extension, ZeroHead(good));
    if (extension == "png") {
        std::string crc = good;
        // 8 bytes of signature, 8 of chunk length and type and 13 of header data put the CRC at
        // offset 29. The header fields stay correct; only their checksum disagrees.
        Flip(crc, 8 + 8 + 13);  // the IHDR CRC
        Add(out, "damaged", "header-crc." + extension, crc);
    } else {
        // A JPEG ends with a two-byte end-of-image marker, which this cuts off.
        Add(out, "damaged", "end-missing." + extension, good.substr(0, good.size() - 2));
    }
}

void AddPdfs(std::vector<SampleFile>& out)
{
    using qe_repair_report_tests::BuildPdf;
    using qe_repair_report_tests::PdfSpec;
    for (const int pages : {1, 3, 10}) {
        PdfSpec params;
        params.pages = pages;
        const std::string name = "pages-" + std::to_string(pages);
        const std::string good = BuildPdf(params);
        Add(out, "good", name + ".pdf", good);
        // Only the three-page file gets damaged variants; the other lengths just add good files.
        if (pages != 3)
            continue;
        Add(out, "damaged", name + "-truncated-50.pdf", Cut(good, 50));
        Add(out, "damaged", name + "-head-zeroed.pdf", ZeroHead(good));

        // Each variant below starts again from params, so that it carries one fault and not those
        // of the variant before.
        PdfSpec broken = params;
        broken.header = "%QDF-1.4\n";
        Add(out, "damaged", name + "-no-header.pdf", BuildPdf(broken));
        broken = params;
        broken.rootInTrailer = false;
        Add(out, "damaged", name + "-root-missing.pdf", BuildPdf(broken));
        broken = params;
        broken.endMarker = false;
        Add(out, "damaged", name + "-end-marker-missing.pdf", BuildPdf(broken));

        // PDFium rebuilds a cross-reference table that points nowhere, takes a catalog whose
        // type is misspelt, and "renders" content streams it cannot draw: all out of reach of
        // these checks by design.
        broken = params;
        broken.catalogType = "/Type /Catalg";
        Add(out, "damaged-content", name + "-catalog-type.pdf", BuildPdf(broken));
        std::string xref = good;
        const size_t start = xref.rfind("startxref\n");
        // Ten is the length of the keyword with its newline, so the first digit of the offset
        // becomes 9: 1234 would turn into 9234. The search runs from the back to reach the last
        // startxref.
        if (start != std::string::npos)
            xref.replace(start + 10, 1, "9");
        Add(out, "damaged-content", name + "-xref-offset.pdf", xref);
        broken = params;
        // One q against three Q, a text object ended before it begins, and a string that is never
        // closed.
        broken.pageContent = "0 0 1 rg 10 10 30 re f q Q Q ET BT (\n";
        Add(out, "damaged-content", name + "-content-garbled.pdf", BuildPdf(broken));
    }
}

}  // namespace

std::vector<SampleFile> MakeMediaSamples(const std::filesystem::path& scratch)
{
    std::vector<SampleFile> out;
    // One spec is reused for every call, so a setting lasts until it is changed: indexInFront and
    // withAudio are switched off again before the files that must not have them. Name and
    // extension together must stay unique, or two samples would land on the same path.
    VideoSpec params;
    params.muxer = "mp4";
    AddVideo(out, scratch, "video", "mp4", params);
    params.indexInFront = true;
    AddVideo(out, scratch, "faststart", "mp4", params);
    params.indexInFront = false;
    params.muxer = "mov";
    AddVideo(out, scratch, "video", "mov", params);
    params.muxer = "matroska";
    AddVideo(out, scratch, "video", "mkv", params);
    params.withAudio = true;
    AddVideo(out, scratch, "with-audio", "mkv", params);
    params.muxer = "avi";
    AddVideo(out, scratch, "with-audio", "avi", params);
    params.withAudio = false;
    AddVideo(out, scratch, "video", "avi", params);
    params.muxer = "mpegts";
    AddVideo(out, scratch, "video", "ts", params);
    AddImage(out, scratch, "png", "png");
    AddImage(out, scratch, "mjpeg", "jpg");
    AddPdfs(out);
    return out;
}

bool WriteSamples(const std::filesystem::path& folder, const std::vector<SampleFile>& samples)
{
    for (const SampleFile& sample : samples) {
        const std::filesystem::path dir = folder / sample.folder;
        // The error is not looked at: without the folder the stream below fails to open, and the
        // check after the write returns false. Samples written before that stay on disk.
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::ofstream out(dir / sample.name, std::ios::binary | std::ios::trunc);
        out.write(sample.bytes.data(), static_cast<std::streamsize>(sample.bytes.size()));
        if (!out)
            return false;
    }
    return true;
}

}  // namespace qe_repair_report_bench
