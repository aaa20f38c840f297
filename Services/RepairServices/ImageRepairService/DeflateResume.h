#pragma once
// Reading a damaged deflate stream past its damage. A deflate stream is a run of blocks, each
// beginning with a header of its own (stored, fixed or with its own Huffman codes), so decoding
// can pick up again at the first block that begins after the damage. What the blocks after it
// copy from before their start (the 32 KiB window, partly the lost stretch) is unknown: every
// byte is kept with a flag saying whether it is known, and a byte copied from an unknown one stays
// unknown. How many bytes the lost stretch held is unknown too, so where the resumed bytes belong
// is for the caller to tell (a PNG: from the end of the picture). Bounds-checked throughout, with
// a budget of work; pure functions of the bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace DeflateResume {

// A decoded byte, or Unknown.
using Byte = uint16_t;
constexpr Byte Unknown = 256;

// The blocks the stream's start decodes through until it breaks or ends.
struct Head
{
    std::vector<int64_t> blockStartBits;   // bit offset of each block header read
    std::vector<int64_t> blockStartOutput; // bytes decoded before each of them
    bool ended = false;                    // the final block ended without a fault
};

// Decodes the raw deflate data (no zlib header) from its first bit, only to note its blocks.
Head scanHead(const uint8_t* data, int64_t size);

struct Tail
{
    std::vector<Byte> bytes; // decoded from the block that resumes to the end of the final block
    int64_t startBit = 0;    // where that block's header begins
    int64_t endByte = 0;     // the first byte after the final block
    std::vector<int64_t> blockStartBits;   // every block decoded, the first at startBit
    std::vector<int64_t> blockStartOutput; // bytes decoded before each of them
};

// The first bit offset from fromBit on (and before searchEndBit) where a block with Huffman codes
// of its own begins and decoding goes on without a fault through a final block, producing at most
// maxOutput bytes, and whose result `acceptable` takes. Blocks of fixed codes or stored bytes are
// never taken as the place to resume: their headers say almost nothing, so random bits read as
// one and may run on into the true stream at a block's end, while a header with its own codes
// rarely decodes from bits that are not one. nullopt when no offset qualifies within the budget.
std::optional<Tail> resume(const uint8_t* data, int64_t size, int64_t fromBit, int64_t searchEndBit, int64_t maxOutput,
                           const std::function<bool(const Tail&)>& acceptable);

// Reading on inside the block whose header begins at headerBit, after damage that ends before
// fromBit. A code's bits say nothing of where it begins, but reading a block's codes from any bit
// soon falls into step with the true reading: every way of reading from the bits [fromBit,
// fromBit + 48) (one of them the true one, as no symbol is longer) is followed until all share a
// code's start, and decoding goes on from there through the final block, with window as in
// decodeWithWindow(). nullopt when the header does not read, the ways do not meet, or decoding
// meets a fault. *headerEndBit, where given, is set to the first bit after the header.
std::optional<Tail> resumeInBlock(const uint8_t* data, int64_t size, int64_t headerBit, int64_t fromBit,
                                  const std::vector<Byte>& window, int64_t maxOutput, int64_t* headerEndBit = nullptr);

// Decodes from startBit (a block found by resume()) through the final block, with the bytes that
// lie before it where they are known (window: up to 32 KiB, its last byte just before the start;
// Unknown where lost, or empty). Copies that reach back into known bytes are then known too.
// nullopt on a fault.
std::optional<Tail> decodeWithWindow(const uint8_t* data, int64_t size, int64_t startBit, const std::vector<Byte>& window,
                                     int64_t maxOutput);

} // namespace DeflateResume
