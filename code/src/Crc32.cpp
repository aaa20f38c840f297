#include "Crc32.h"

#include <array>

namespace qe_repair_report {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the classic byte-at-a-time table; table k advances a byte's CRC by k more zero
// bytes, so eight bytes are folded in with eight independent look-ups (slicing by 8).
constexpr Tables MakeTables()
{
    Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (size_t k = 1; k < tables.size(); ++k)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFFu] ^ (tables[k - 1][n] >> 8);
    }
    return tables;
}

// Built at compile time: no one-time guard, and no thread can see it half made.
constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes)
{
    uint32_t c = ~crc;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    // Whole PNG chunks go through here: eight bytes per step, assembled byte by byte so that
    // neither alignment nor the machine's byte order matters.
    while (left >= 8) {
        const uint32_t low = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
        c = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
            kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^ kTables[3][p[4]] ^
            kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        left -= 8;
    }
    for (; left > 0; --left, ++p)
        c = kTables[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    return Crc32Update(0, bytes);
}

}  // namespace qe_repair_report
