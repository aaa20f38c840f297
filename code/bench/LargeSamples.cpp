/*
 * Builds large sample files for benchmarks from small real media files and hand-made headers. The
 * format writers find a place where their container tolerates filler, correct the sizes or
 * checksum that cover it, and pass the real bytes with their offsets to WriteSparse. Apart from
 * the JPEG, the bulk is a hole that reads as zeros, so a huge file costs little to write.
 * WriteLargeSamples drives them all, makes the small sources in the scratch folder and removes
 * them again.
 */
#include "LargeSamples.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Crc32.h"
#include "ByteBuilder.h"
#include "MediaFixtures.h"
#include "MediaSamples.h"

namespace qe_repair_report_bench {
namespace {

namespace fs = std::filesystem;
using qe_fixtures::Bytes;

constexpr uint64_t kMiB = 1024 * 1024;

// A run of real bytes and its absolute place in the file; whatever no piece covers stays a hole.
struct Piece {
    uint64_t offset;
    std::string bytes;
};

// Sets the full length first, then writes the pieces into it. Pieces must end within size, or
// pwrite would lengthen the file. A short write counts as failure, and a failed file is left in
// place.
bool WriteSparse(const fs::path& path, uint64_t size, const std::vector<Piece>& pieces)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const Piece& piece : pieces) {
        ok = ok && ::pwrite(fd, piece.bytes.data(), piece.bytes.size(),
                            static_cast<off_t>(piece.offset)) ==
                       static_cast<ssize_t>(piece.bytes.size());
    }
    // close stands first so that the descriptor is released even when an earlier step failed.
    return ::close(fd) == 0 && ok;
}

// Reads from the highest byte down: 01 02 00 00 gives 0x0201, or 513. at() throws when the four
// bytes run past the end.
uint32_t Le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
    return v;
}

void PutBe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (24 - 8 * i));
}

void PutLe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (8 * i));
}

// An empty result means the clip could not be made; the container writers then find no structure
// in it and return false.
std::string EncodedVideo(const fs::path& scratch, const std::string& muxer)
{
    MediaFixtures::Mpeg4Spec params;
    params.muxer = muxer;
    const fs::path path = scratch / ("large-source." + muxer);
    if (!MediaFixtures::WriteVideo(path.string(), params))
        return {};
    std::string bytes = ReadFile(path);
    std::error_code ignored;
    fs::remove(path, ignored);
    return bytes;
}

// The mdat grows by a hole at its end; the index after it still points at the frames, which
// stay at the start of the mdat.
bool WriteMp4(const fs::path& path, const std::string& good, uint64_t size)
{
    size_t pos = 0;
    size_t mdat = std::string::npos;
    size_t moov = std::string::npos;
    while (pos + 8 <= good.size()) {
        const uint64_t boxSize = Be32(good, pos);
        if (good.compare(pos + 4, 4, "mdat") == 0)
            mdat = pos;
        if (good.compare(pos + 4, 4, "moov") == 0)
            moov = pos;
        // Sizes 0 (to the end of the file) and 1 (a 64-bit size follows) are refused here too; a 0
        // would also keep the walk from advancing.
        if (boxSize < 8)
            return false;
        pos += boxSize;
    }
    // The grown mdat must still fit its 32-bit size field, and moov must come after mdat: an index
    // in front would leave no room to add the hole without moving it or the frames.
    if (mdat == std::string::npos || moov == std::string::npos || moov < mdat ||
        size <= good.size() || size - good.size() + Be32(good, mdat) > UINT32_MAX)
        return false;
    const uint64_t hole = size - good.size();
    std::string head = good.substr(0, moov);
    PutBe32(head, mdat, static_cast<uint32_t>(Be32(good, mdat) + hole));
    // With 1,000 good bytes, moov at 800 and a size of 5,000, the hole is 4,000 bytes; moov lands
    // at 4,800 and its 200 bytes end exactly at 5,000.
    return WriteSparse(path, size, {{0, head}, {moov + hole, good.substr(moov)}});
}

// A JUNK chunk right after the movi list: idx1 counts from movi and follows the JUNK, so the
// index stays valid and readers step over the hole as they step over any unknown chunk.
bool WriteAvi(const fs::path& path, const std::string& good, uint64_t size)
{
    // Skips the 12-byte RIFF header: the tag, its size and the form type.
    size_t pos = 12;
    size_t moviEnd = std::string::npos;
    while (pos + 12 <= good.size()) {
        // Chunks are padded to an even length that their size field leaves out: a payload of 5
        // takes 8 + 5 + 1 = 14 bytes.
        const uint64_t chunk = 8 + uint64_t{Le32(good, pos + 4)} + (Le32(good, pos + 4) & 1);
        if (good.compare(pos, 4, "LIST") == 0 && good.compare(pos + 8, 4, "movi") == 0) {
            moviEnd = pos + chunk;
            break;
        }
        pos += chunk;
    }
    // At least half a MiB of filler is required, so for the 1 MiB sample the source may have at
    // most 524,280 bytes.
    if (moviEnd == std::string::npos || moviEnd > good.size() || size < good.size() + 8 + kMiB / 2)
        return false;
    const uint64_t junk = size - good.size() - 8;
    std::string head = good.substr(0, moviEnd);
    // The RIFF size at offset 4 covers everything after it, so it grows by the JUNK header as well
    // as the payload.
    PutLe32(head, 4, static_cast<uint32_t>(Le32(good, 4) + 8 + junk));
    head += Bytes().raw("JUNK").le32(static_cast<uint32_t>(junk)).str();
    return WriteSparse(path, size, {{0, head}, {moviEnd + 8 + junk, good.substr(moviEnd)}});
}

// A Void element at the end of the Segment, whose size field grows to hold it.
bool WriteMkv(const fs::path& path, const std::string& good, uint64_t size)
{
    // The number of leading zero bits plus one is the length of an EBML size field: 0x80 gives 1,
    // 0x01 gives 8, and 0 gives 9, which is no valid length.
    auto vintLength = [](uint8_t first) {
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1))))
            ++length;
        return length;
    };
    if (good.size() < 16 || Be32(good, 0) != 0x1A45DFA3)
        return false;
    const int headerSizeLength = vintLength(static_cast<uint8_t>(good[4]));
    // The mask drops the length marker: 0xA3 has length 1 and leaves 0x23, a header of 35 bytes,
    // so the Segment starts at 4 + 1 + 35 = 40.
    uint64_t headerSize = static_cast<uint8_t>(good[4]) & (0xFF >> headerSizeLength);
    for (int i = 1; i < headerSizeLength; ++i)
        headerSize = (headerSize << 8) | static_cast<uint8_t>(good[4 + static_cast<size_t>(i)]);
    const size_t segment = 4 + static_cast<size_t>(headerSizeLength) + headerSize;
    // An 8-byte size field is required because it can take the larger value in place; a wider
    // field would shift everything behind it. Its first byte holds just the marker, so the value
    // lies in the other seven.
    if (segment + 12 > good.size() || Be32(good, segment) != 0x18538067 ||
        vintLength(static_cast<uint8_t>(good[segment + 4])) != 8)
        return false;
    const size_t sizeAt = segment + 4;
    uint64_t segmentSize = 0;
    for (int i = 1; i < 8; ++i)
        segmentSize = (segmentSize << 8) | static_cast<uint8_t>(good[sizeAt + static_cast<size_t>(i)]);
    if (size < good.size() + 9 + kMiB / 2)
        return false;
    // The 9 bytes are the Void's one-byte ID and its 8-byte size. Its payload is never written, as
    // WriteSparse's file length supplies it.
    const uint64_t voidPayload = size - good.size() - 9;
    std::string head = good;
    const uint64_t grown = segmentSize + 9 + voidPayload;
    for (int i = 1; i < 8; ++i)
        head[sizeAt + static_cast<size_t>(i)] = static_cast<char>(grown >> (8 * (7 - i)));
    head += qe_fixtures::Concat({qe_fixtures::EbmlId(0xEC), qe_fixtures::EbmlSize(voidPayload, 8)});
    return WriteSparse(path, size, {{0, head}});
}

// A private ancillary chunk of zeros after IHDR; its CRC covers the zeros.
bool WritePng(const fs::path& path, const std::string& good, uint64_t payload)
{
    // Signature 8, length and type 8, IHDR data 13, CRC 4: the next chunk starts at byte 33.
    const size_t afterIhdr = 8 + 8 + 13 + 4;
    if (good.size() <= afterIhdr)
        return false;
    const std::string zeros(payload, '\0');
    // A PNG CRC covers the type and the data but not the length, so it starts with the type and
    // continues over the zeros. They are built in memory for this sum alone; in the file they are
    // a hole.
    uint32_t crc = qe_repair_report::Crc32(qe_fixtures::AsSpan(std::string("juNk")));
    crc = qe_repair_report::Crc32Update(crc, qe_fixtures::AsSpan(zeros));
    const std::string head =
        good.substr(0, afterIhdr) + Bytes().be32(static_cast<uint32_t>(payload)).raw("juNk").str();
    const std::string tail = Bytes().be32(crc).str() + good.substr(afterIhdr);
    return WriteSparse(path, head.size() + payload + tail.size(),
                       {{0, head}, {head.size() + payload, tail}});
}

// Comment segments of zeros after SOI: a JPEG segment holds at most 65,533 bytes.
bool WriteJpeg(const fs::path& path, const std::string& good, uint64_t payload)
{
    if (good.size() < 4)
        return false;
    std::string bytes = good.substr(0, 2);
    // The 16-bit segment length counts its own two bytes: 65,533 + 2 = 65,535, the largest value
    // it holds.
    const std::string comment = qe_fixtures::JpegSegment(0xFE, std::string(65533, '\0'));
    // Rounds up to whole segments: 16 MiB takes 257 of them, since 256 hold 768 bytes too few.
    for (uint64_t written = 0; written < payload; written += 65533)
        bytes += comment;
    bytes += good.substr(2);
    return WriteSparse(path, bytes.size(), {{0, bytes}});
}

// ftyp, a small mdat, then moov/trak/mdia/minf/stbl/co64 in 64-bit boxes up to the end of a
// 32 GiB file, the co64 declaring four billion entries of zeros.
bool WriteHostileCo64(const fs::path& path)
{
    // Still fits the 32-bit entry count, while the table itself needs a 64-bit box size.
    const uint64_t entries = 4'000'000'000ull;
    const std::string ftyp = qe_fixtures::IsoBox("ftyp", Bytes().raw("isom").be32(0x200).raw("isom").str());
    const std::string mdat = qe_fixtures::IsoBox("mdat", "frame-data");
    const uint64_t co64Size = 16 + 4 + 4 + 8 * entries;
    std::string boxes;
    // Sizes are worked out from the inside: co64 has 32,000,000,024 bytes and each of the five
    // parents adds its 16-byte header, so moov declares 32,000,000,104. The headers are therefore
    // gathered innermost first and written in reverse.
    uint64_t inner = co64Size;
    std::vector<std::string> headers;
    for (const char* type : {"stbl", "minf", "mdia", "trak", "moov"}) {
        inner += 16;
        // A 32-bit size of 1 announces that the real size follows the type as 64 bits.
        headers.push_back(Bytes().be32(1).raw(type).be64(inner).str());
    }
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        boxes += *it;
    boxes += Bytes().be32(1).raw("co64").be64(co64Size).be32(0).be32(static_cast<uint32_t>(entries)).str();
    const std::string head = ftyp + mdat + boxes;
    return WriteSparse(path, ftyp.size() + mdat.size() + inner, {{0, head}});
}

}  // namespace

// Returns true when every sample was written. Each writer is called to the left of "&& ok", so one
// failure doesn't stop the samples after it. A folder that can't be created shows up as failed
// writes.
bool WriteLargeSamples(const fs::path& folder, const fs::path& scratch)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const std::vector<std::pair<std::string, uint64_t>> sizes = {
        {"1m", kMiB}, {"64m", 64 * kMiB}, {"1g", 1024 * kMiB}};

    bool ok = true;
    const std::string text(4096, 'a');
    for (const auto& [label, size] : sizes) {
        // The tail piece is 4,096 + 5 bytes long and ends at the last byte: in the 1 MiB file it
        // starts at 1,044,475.
        ok = WriteSparse(folder / ("head-hole-tail-" + label + ".txt"), size,
                         {{0, "head " + text}, {size - text.size() - 5, text + " tail"}}) && ok;
    }

    const std::string mp4 = EncodedVideo(scratch, "mp4");
    const std::string avi = EncodedVideo(scratch, "avi");
    const std::string mkv = EncodedVideo(scratch, "matroska");
    for (const auto& [label, size] : sizes) {
        ok = WriteMp4(folder / ("walkable-" + label + ".mp4"), mp4, size) && ok;
        ok = WriteAvi(folder / ("walkable-" + label + ".avi"), avi, size) && ok;
        ok = WriteMkv(folder / ("walkable-" + label + ".mkv"), mkv, size) && ok;
    }

    const fs::path png = scratch / "large-source.png";
    const fs::path jpg = scratch / "large-source.jpg";
    ok = MediaFixtures::WriteImage(png.string(), "png") &&
         WritePng(folder / "chunky-16m.png", ReadFile(png), 16 * kMiB) && ok;
    ok = MediaFixtures::WriteImage(jpg.string(), "mjpeg") &&
         WriteJpeg(folder / "comments-16m.jpg", ReadFile(jpg), 16 * kMiB) && ok;
    fs::remove(png, error);
    fs::remove(jpg, error);

    return WriteHostileCo64(folder / "hostile-co64-32g.mp4") && ok;
}

}  // namespace qe_repair_report_bench
