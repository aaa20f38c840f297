#pragma once

// Byte builders for the analyzer's crafted fixtures: endian integers, ISO boxes, RIFF chunks,
// EBML elements, PNG chunks with their CRC, JPEG segments and Exif TIFF blocks. Header-only;
// include it from any tests/code folder as "../Fixtures/ByteBuilder.h". Every builder returns a
// std::string of raw bytes, so fixtures compose by concatenation and damage by plain edits.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Crc32.h"

namespace qe_fixtures {

class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string initial) : m_data(std::move(initial)) {}

    Bytes& u8(uint8_t v)
    {
        m_data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& be16(uint16_t v) { return big(v, 2); }
    Bytes& be24(uint32_t v) { return big(v, 3); }
    Bytes& be32(uint32_t v) { return big(v, 4); }
    Bytes& be64(uint64_t v) { return big(v, 8); }
    Bytes& le16(uint16_t v) { return little(v, 2); }
    Bytes& le32(uint32_t v) { return little(v, 4); }
    Bytes& le64(uint64_t v) { return little(v, 8); }
    Bytes& u16(uint16_t v, bool bigEndian) { return bigEndian ? be16(v) : le16(v); }
    Bytes& u32(uint32_t v, bool bigEndian) { return bigEndian ? be32(v) : le32(v); }
    Bytes& raw(std::string_view bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    Bytes& raw(std::initializer_list<uint8_t> bytes)
    {
        for (const uint8_t b : bytes)
            u8(b);
        return *this;
    }
    Bytes& fill(size_t count, uint8_t value = 0)
    {
        m_data.append(count, static_cast<char>(value));
        return *this;
    }

    size_t size() const { return m_data.size(); }
    const std::string& str() const { return m_data; }
    operator std::string() const { return m_data; }

private:
    Bytes& big(uint64_t v, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& little(uint64_t v, int length)
    {
        for (int i = 0; i < length; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }

    std::string m_data;
};

inline std::string Concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts)
        out.append(part);
    return out;
}

inline std::span<const uint8_t> AsSpan(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Overwrites bytes at offset (the fixture must already be long enough).
inline std::string Patch(std::string bytes, size_t offset, std::string_view with)
{
    bytes.replace(offset, with.size(), with);
    return bytes;
}

// --- ISO base media boxes ---------------------------------------------------------------------

inline std::string IsoBox(std::string_view type, std::string_view payload = {})
{
    return Bytes().be32(static_cast<uint32_t>(8 + payload.size())).raw(type).raw(payload);
}

// A box with the 64-bit large size (size field 1); largeSize defaults to the true size.
inline std::string IsoLargeBox(std::string_view type, std::string_view payload = {},
                               uint64_t largeSize = 0)
{
    return Bytes()
        .be32(1)
        .raw(type)
        .be64(largeSize != 0 ? largeSize : 16 + payload.size())
        .raw(payload);
}

// A box with a declared size that need not match its bytes.
inline std::string IsoBoxDeclared(uint32_t declaredSize, std::string_view type,
                                  std::string_view payload = {})
{
    return Bytes().be32(declaredSize).raw(type).raw(payload);
}

// A full box payload: version 0, flags 0, then body.
inline std::string FullBox(std::string_view body = {})
{
    return Bytes().be32(0).raw(body);
}

// stco (4-byte) or co64 (8-byte) chunk offsets with a declared count that may differ from the
// entries written.
inline std::string ChunkOffsetBox(bool co64, std::initializer_list<uint64_t> offsets,
                                  int64_t declaredCount = -1)
{
    Bytes body;
    body.be32(static_cast<uint32_t>(declaredCount >= 0 ? declaredCount : offsets.size()));
    for (const uint64_t offset : offsets) {
        if (co64)
            body.be64(offset);
        else
            body.be32(static_cast<uint32_t>(offset));
    }
    return IsoBox(co64 ? "co64" : "stco", FullBox(body.str()));
}

// The boxes of a minimal well-formed MP4: ftyp, moov/trak/mdia/minf/stbl with an stco that
// points into the mdat, and the mdat.
inline std::string MinimalMp4(std::string_view mdatPayload = "frame-data")
{
    const std::string ftyp = IsoBox("ftyp", Bytes().raw("isom").be32(0x200).raw("isommp41").str());
    // ftyp is 24 bytes; moov's size is known once built, so the mdat payload offset is patched.
    auto build = [&](uint32_t mdatOffset) {
        const std::string stbl = IsoBox(
            "stbl", Concat({IsoBox("stsd", FullBox(Bytes().be32(0).str())),
                            IsoBox("stts", FullBox(Bytes().be32(1).be32(1).be32(1).str())),
                            IsoBox("stsc", FullBox(Bytes().be32(1).be32(1).be32(1).be32(1).str())),
                            IsoBox("stsz", FullBox(Bytes().be32(0).be32(1).be32(10).str())),
                            ChunkOffsetBox(false, {mdatOffset})}));
        const std::string moov =
            IsoBox("moov", IsoBox("trak", IsoBox("mdia", IsoBox("minf", stbl))));
        return moov;
    };
    const std::string probe = build(0);
    const uint32_t mdatOffset = static_cast<uint32_t>(ftyp.size() + probe.size() + 8);
    return Concat({ftyp, build(mdatOffset), IsoBox("mdat", mdatPayload)});
}

// --- RIFF ---------------------------------------------------------------------------------------

// A chunk with its little-endian size and the pad byte that keeps odd sizes even.
inline std::string RiffChunk(std::string_view id, std::string_view payload = {})
{
    Bytes b;
    b.raw(id).le32(static_cast<uint32_t>(payload.size())).raw(payload);
    if (payload.size() % 2 != 0)
        b.u8(0);
    return b;
}

inline std::string RiffList(std::string_view listType, std::string_view children,
                            std::string_view id = "LIST")
{
    return RiffChunk(id, Concat({listType, children}));
}

// "RIFF" size "AVI " and the children; declaredSize overrides the RIFF size field.
inline std::string AviFile(std::string_view children, int64_t declaredSize = -1)
{
    return Bytes()
        .raw("RIFF")
        .le32(static_cast<uint32_t>(declaredSize >= 0 ? declaredSize : 4 + children.size()))
        .raw("AVI ")
        .raw(children);
}

inline std::string MinimalAvi()
{
    return AviFile(Concat({RiffList("hdrl", RiffChunk("avih", std::string(56, '\0'))),
                           RiffList("movi", RiffChunk("00dc", "frame")),
                           RiffChunk("idx1", std::string(16, '\0'))}));
}

// --- EBML ---------------------------------------------------------------------------------------

// An identifier as stored: its marker bit is part of the value (0x1A45DFA3 is four bytes).
inline std::string EbmlId(uint32_t id)
{
    Bytes b;
    bool started = false;
    for (int i = 3; i >= 0; --i) {
        const uint8_t byte = static_cast<uint8_t>(id >> (8 * i));
        if (byte != 0 || started || i == 0) {
            b.u8(byte);
            started = true;
        }
    }
    return b;
}

// A size as a variable-length integer of length bytes (0: the shortest that holds it).
inline std::string EbmlSize(uint64_t value, int length = 0)
{
    if (length == 0) {
        length = 1;
        while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1)
            ++length;
    }
    Bytes b;
    const uint64_t marked = value | (uint64_t{1} << (7 * length));
    for (int i = length - 1; i >= 0; --i)
        b.u8(static_cast<uint8_t>(marked >> (8 * i)));
    return b;
}

// The reserved all-ones size: the element runs to the end of its parent.
inline std::string EbmlUnknownSize(int length = 8)
{
    std::string out(static_cast<size_t>(length), '\xFF');
    out[0] = static_cast<char>(0xFF >> (length - 1));
    return out;
}

inline std::string EbmlElement(uint32_t id, std::string_view payload = {})
{
    return Concat({EbmlId(id), EbmlSize(payload.size()), payload});
}

inline constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
inline constexpr uint32_t kSegment = 0x18538067;
inline constexpr uint32_t kTracks = 0x1654AE6B;
inline constexpr uint32_t kCluster = 0x1F43B675;
inline constexpr uint32_t kCues = 0x1C53BB6B;

inline std::string MinimalMatroska(bool withCues = true)
{
    std::string children = Concat({EbmlElement(kTracks, EbmlElement(0xAE, "track")),
                                    EbmlElement(kCluster, EbmlElement(0xE7, "\x81"))});
    if (withCues)
        children += EbmlElement(kCues, EbmlElement(0xBB, "point"));
    return Concat({EbmlElement(kEbmlHeader, EbmlElement(0x4282, "matroska")),
                   EbmlElement(kSegment, children)});
}

// --- PNG ----------------------------------------------------------------------------------------

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

inline std::string PngChunk(std::string_view type, std::string_view data = {})
{
    const std::string typeAndData = Concat({type, data});
    return Bytes()
        .be32(static_cast<uint32_t>(data.size()))
        .raw(typeAndData)
        .be32(qe_repair_report::Crc32(AsSpan(typeAndData)));
}

inline std::string IhdrData(uint32_t width = 1, uint32_t height = 1, uint8_t depth = 8,
                            uint8_t colorType = 2)
{
    return Bytes().be32(width).be32(height).u8(depth).u8(colorType).u8(0).u8(0).u8(0);
}

// Signature, IHDR, one IDAT, IEND. The IDAT need not inflate: the walk never decodes it.
inline std::string MinimalPng()
{
    return Concat({kPngSignature, PngChunk("IHDR", IhdrData()), PngChunk("IDAT", "pixels"),
                   PngChunk("IEND")});
}

// --- JPEG ---------------------------------------------------------------------------------------

// FF marker, the big-endian length (payload + 2), the payload.
inline std::string JpegSegment(uint8_t marker, std::string_view payload = {})
{
    return Bytes().u8(0xFF).u8(marker).be16(static_cast<uint16_t>(payload.size() + 2)).raw(payload);
}

inline std::string JpegMarker(uint8_t marker)
{
    return Bytes().u8(0xFF).u8(marker);
}

inline std::string SofPayload(uint16_t height = 8, uint16_t width = 8, uint8_t components = 1)
{
    Bytes b;
    b.u8(8).be16(height).be16(width).u8(components);
    for (uint8_t c = 0; c < components; ++c)
        b.u8(static_cast<uint8_t>(c + 1)).u8(0x11).u8(0);
    return b;
}

inline std::string IccSegment(uint8_t sequence, uint8_t total)
{
    return JpegSegment(0xE2, Bytes().raw(std::string_view("ICC_PROFILE\0", 12)).u8(sequence)
                                 .u8(total).raw("profile-bytes").str());
}

// SOI, the extra segments, SOF0, SOS with a little entropy-coded data (with a stuffed FF 00 and
// an RST marker, which the scan must step over), EOI.
inline std::string MinimalJpeg(std::string_view extraSegments = {}, bool withEoi = true)
{
    std::string out = Concat({JpegMarker(0xD8), extraSegments, JpegSegment(0xC0, SofPayload()),
                              JpegSegment(0xDA, Bytes().u8(1).u8(1).u8(0).u8(0).u8(63).u8(0).str()),
                              std::string_view("\x12\x34\xFF\x00\x56\xFF\xD0\x78\x9A", 9)});
    if (withEoi)
        out += JpegMarker(0xD9);
    return out;
}

// One IFD entry: tag, type, count, value (the value or offset field, in the block's order).
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// A TIFF block as Exif carries it: header, IFD0 at offset 8 with its entries and the link to
// IFD1; IFD1 (when given) right after IFD0, then any tail bytes. link overrides the computed
// IFD1 offset (0 with no IFD1 means "no thumbnail directory").
struct TiffBlock {
    bool bigEndian = false;
    std::vector<IfdEntry> ifd0;
    bool withIfd1 = false;
    std::vector<IfdEntry> ifd1;
    int64_t link = -1;
    std::string tail;

    std::string build() const
    {
        Bytes b;
        b.raw(bigEndian ? "MM" : "II").u16(42, bigEndian).u32(8, bigEndian);
        const uint32_t ifd1Offset = static_cast<uint32_t>(8 + 2 + 12 * ifd0.size() + 4);
        writeIfd(b, ifd0, link >= 0 ? static_cast<uint32_t>(link) : (withIfd1 ? ifd1Offset : 0));
        if (withIfd1)
            writeIfd(b, ifd1, 0);
        b.raw(tail);
        return b;
    }

private:
    void writeIfd(Bytes& b, const std::vector<IfdEntry>& entries, uint32_t next) const
    {
        b.u16(static_cast<uint16_t>(entries.size()), bigEndian);
        for (const IfdEntry& e : entries)
            b.u16(e.tag, bigEndian).u16(e.type, bigEndian).u32(e.count, bigEndian).u32(e.value,
                                                                                    bigEndian);
        b.u32(next, bigEndian);
    }
};

// APP1 "Exif\0\0" followed by the TIFF block.
inline std::string ExifSegment(const std::string& tiff)
{
    return JpegSegment(0xE1, Concat({std::string_view("Exif\0\0", 6), tiff}));
}

}  // namespace qe_fixtures
