#pragma once

// The CRC-32 shared by PNG chunks and ZIP entries: the ISO 3309 polynomial, reflected, with an
// initial value and final XOR of all ones. Pure and thread-safe.

#include <cstdint>
#include <span>

namespace qe_repair_report {

// CRC of bytes in one go; "123456789" gives 0xCBF43926, no bytes give 0.
uint32_t Crc32(std::span<const uint8_t> bytes);

// Running form for data that arrives in pieces: start from 0 and pass the previous result;
// Crc32Update(Crc32Update(0, a), b) equals Crc32 of a followed by b.
uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace qe_repair_report
