#include "Crc32.h"

#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "ByteReader.h"

namespace qe_repair_report {
namespace {

std::span<const uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Bytes("")), 0u);
    // The IEND chunk of every PNG carries this CRC over its type alone.
    EXPECT_EQ(Crc32(Bytes("IEND")), 0xAE426082u);
    // One byte of every value reaches each table row.
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Crc32(all), 0x29058C73u);
}

TEST(Crc32, UpdateInPiecesEqualsWhole)
{
    const std::string_view text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(Bytes(text)), 0x414FA339u);
    for (size_t cut = 0; cut <= text.size(); cut += 7) {
        const uint32_t first = Crc32Update(0, Bytes(text.substr(0, cut)));
        EXPECT_EQ(Crc32Update(first, Bytes(text.substr(cut))), 0x414FA339u) << cut;
    }
}

TEST(ByteReader, ReadsInsideAndFailsPastTheEnd)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    const ByteReader reader(bytes);
    uint32_t v32 = 7;
    uint16_t v16 = 7;
    EXPECT_TRUE(reader.be32(0, v32));
    EXPECT_EQ(v32, 0x01020304u);
    EXPECT_TRUE(reader.le32(1, v32));
    EXPECT_EQ(v32, 0x05040302u);
    EXPECT_FALSE(reader.be32(2, v32));
    EXPECT_EQ(v32, 0x05040302u);  // untouched on failure
    EXPECT_TRUE(reader.le16(3, v16));
    EXPECT_EQ(v16, 0x0504u);
    EXPECT_FALSE(reader.be16(4, v16));
    // Offsets near 2^64 must not wrap into the span.
    EXPECT_FALSE(reader.be16(UINT64_MAX, v16));
    EXPECT_FALSE(reader.has(1, UINT64_MAX));
    EXPECT_TRUE(reader.has(5, 0));
    EXPECT_FALSE(reader.has(6, 0));
    EXPECT_TRUE(reader.slice(4, 2).empty());
    EXPECT_EQ(reader.slice(3, 2).size(), 2u);
}

}  // namespace
}  // namespace qe_repair_report
