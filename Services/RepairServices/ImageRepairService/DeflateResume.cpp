#include "DeflateResume.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace DeflateResume {

namespace {

constexpr int kMaxBits = 15;
constexpr int kWindow = 32768;
// Past this many bytes of the stream after the break a block would have to be larger than any
// encoder writes; the search stops there, which bounds its time on a large photo.
constexpr int64_t kMostSearchedBytes = 8LL * 1024 * 1024;

// Bits of the stream, least significant first, from any bit offset; reading past the end fails.
struct Bits
{
    const uint8_t* data;
    int64_t size;
    int64_t pos; // in bits
    bool failed = false;

    uint32_t get(int n)
    {
        if (n == 0)
            return 0;
        if (pos + n > size * 8) {
            failed = true;
            pos = size * 8;
            return 0;
        }
        const int64_t byte = pos >> 3;
        uint32_t acc = 0;
        for (int i = 0; i < 4 && byte + i < size; ++i)
            acc |= uint32_t(data[byte + i]) << (8 * i);
        pos += n;
        return (acc >> (pos - n - byte * 8)) & ((1u << n) - 1);
    }
};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman
{
    std::array<int16_t, kMaxBits + 1> count{};
    std::array<int16_t, 320> symbol{};
};

// 0 for a complete code, above 0 for an incomplete one, below 0 for one with too many codes.
int construct(Huffman& h, const int16_t* length, int n)
{
    h.count.fill(0);
    for (int s = 0; s < n; ++s)
        ++h.count[size_t(length[s])];
    if (h.count[0] == n)
        return 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[size_t(len)];
        if (left < 0)
            return left;
    }
    std::array<int16_t, kMaxBits + 1> offsets{};
    for (int len = 1; len < kMaxBits; ++len)
        offsets[size_t(len + 1)] = int16_t(offsets[size_t(len)] + h.count[size_t(len)]);
    for (int s = 0; s < n; ++s)
        if (length[s] != 0)
            h.symbol[size_t(offsets[size_t(length[s])]++)] = int16_t(s);
    return left;
}

int decode(Bits& in, const Huffman& h)
{
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= int(in.get(1));
        const int count = h.count[size_t(len)];
        if (code - count < first)
            return in.failed ? -1 : h.symbol[size_t(index + (code - first))];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Where decoded bytes go: kept (with Unknown for what lies before the start when the window is
// unknown) or only counted.
struct Out
{
    std::vector<Byte>* bytes = nullptr;
    int64_t count = 0;
    int64_t max = 0;
    bool unknownWindow = false;
    const std::vector<Byte>* window = nullptr; // what lies before the start, where known

    bool literal(Byte b)
    {
        if (count >= max)
            return false;
        if (bytes)
            bytes->push_back(b);
        ++count;
        return true;
    }
    bool copy(int distance, int length)
    {
        if ((distance > count && !unknownWindow) || count + length > max)
            return false;
        if (bytes) {
            for (int i = 0; i < length; ++i) {
                const int64_t from = count - distance;
                Byte b = Unknown;
                if (from >= 0)
                    b = (*bytes)[size_t(from)];
                else if (window && -from <= int64_t(window->size()))
                    b = (*window)[size_t(int64_t(window->size()) + from)];
                bytes->push_back(b);
                ++count;
            }
        } else {
            count += length;
        }
        return true;
    }
};

constexpr int16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int16_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int16_t kDistanceBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int16_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One block's codes up to its end-of-block code; false on any fault.
bool codes(Bits& in, const Huffman& lengths, const Huffman& distances, Out& out)
{
    for (;;) {
        int symbol = decode(in, lengths);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            if (!out.literal(Byte(symbol)))
                return false;
            continue;
        }
        if (symbol == 256)
            return true;
        symbol -= 257;
        if (symbol >= 29)
            return false;
        const int length = kLengthBase[symbol] + int(in.get(kLengthExtra[symbol]));
        const int d = decode(in, distances);
        if (d < 0 || d >= 30)
            return false;
        const int distance = kDistanceBase[d] + int(in.get(kDistanceExtra[d]));
        if (in.failed || distance > kWindow || !out.copy(distance, length))
            return false;
    }
}

bool stored(Bits& in, Out& out)
{
    in.pos = (in.pos + 7) & ~int64_t(7);
    const uint32_t length = in.get(16);
    const uint32_t complement = in.get(16);
    if (in.failed || length != (~complement & 0xFFFF) || in.pos / 8 + length > in.size)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!out.literal(in.data[in.pos / 8 + i]))
            return false;
    in.pos += int64_t(length) * 8;
    return true;
}

const Huffman* fixedCodes()
{
    static const std::array<Huffman, 2> tables = [] {
        std::array<Huffman, 2> t{};
        int16_t lengths[288];
        for (int s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        construct(t[0], lengths, 288);
        for (int s = 0; s < 30; ++s)
            lengths[s] = 5;
        construct(t[1], lengths, 30);
        return t;
    }();
    return tables.data();
}

// A header with codes of its own; false unless it is one a writer could have made: complete codes
// (a single distance code excepted) that include the end-of-block code.
bool dynamicHeader(Bits& in, Huffman& lengths, Huffman& distances)
{
    static constexpr int16_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = int(in.get(5)) + 257;
    const int ndist = int(in.get(5)) + 1;
    const int ncode = int(in.get(4)) + 4;
    if (in.failed || nlen > 286 || ndist > 30)
        return false;
    int16_t length[320] = {};
    for (int i = 0; i < ncode; ++i)
        length[order[i]] = int16_t(in.get(3));
    Huffman lencode;
    if (in.failed || construct(lencode, length, 19) != 0)
        return false;
    for (int index = 0; index < nlen + ndist;) {
        int symbol = decode(in, lencode);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            length[index++] = int16_t(symbol);
            continue;
        }
        int16_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (index == 0)
                return false;
            value = length[index - 1];
            repeat = 3 + int(in.get(2));
        } else if (symbol == 17) {
            repeat = 3 + int(in.get(3));
        } else {
            repeat = 11 + int(in.get(7));
        }
        if (in.failed || index + repeat > nlen + ndist)
            return false;
        while (repeat--)
            length[index++] = value;
    }
    if (length[256] == 0)
        return false;
    int err = construct(lengths, length, nlen);
    if (err < 0 || (err > 0 && nlen - lengths.count[0] != 1))
        return false;
    err = construct(distances, length + nlen, ndist);
    return err >= 0 && (err == 0 || ndist - distances.count[0] == 1);
}

// Decodes blocks from in's position through the final one. firstMustHaveCodes: the first block
// must be one with codes of its own (else false at once, nothing decoded).
bool decodeBlocks(Bits& in, Out& out, bool firstMustHaveCodes, std::vector<int64_t>* startBits, std::vector<int64_t>* startOutput)
{
    bool first = true;
    for (;;) {
        startBits->push_back(in.pos);
        startOutput->push_back(out.count);
        const uint32_t last = in.get(1);
        const uint32_t type = in.get(2);
        if (in.failed || type == 3 || (first && firstMustHaveCodes && type != 2))
            return false;
        first = false;
        bool ok = false;
        if (type == 0) {
            ok = stored(in, out);
        } else if (type == 1) {
            ok = codes(in, fixedCodes()[0], fixedCodes()[1], out);
        } else {
            Huffman lengths, distances;
            ok = dynamicHeader(in, lengths, distances) && codes(in, lengths, distances, out);
        }
        if (!ok)
            return false;
        if (last)
            return true;
    }
}

// The bit offsets at which codes begin when the block's codes are read from bit `from` on, up to
// the end-of-block code or `limit`; empty when the bits read as no code of the block.
std::vector<int64_t> codeStarts(const uint8_t* data, int64_t size, int64_t from, int64_t limit, const Huffman& lengths,
                                const Huffman& distances)
{
    std::vector<int64_t> starts;
    Bits in{data, size, from};
    while (in.pos < limit) {
        starts.push_back(in.pos);
        int symbol = decode(in, lengths);
        if (in.failed)
            return starts; // the data ends: as far as it goes, this is a way of reading it
        if (symbol < 0)
            return {};
        if (symbol == 256) {
            starts.push_back(in.pos);
            return starts;
        }
        if (symbol < 256)
            continue;
        symbol -= 257;
        if (symbol >= 29)
            return {};
        in.get(kLengthExtra[symbol]);
        const int d = decode(in, distances);
        if (!in.failed && (d < 0 || d >= 30))
            return {};
        in.get(kDistanceExtra[d < 0 ? 0 : d]);
    }
    return starts;
}

} // namespace

Head scanHead(const uint8_t* data, int64_t size)
{
    Head head;
    Bits in{data, size, 0};
    Out out;
    out.max = INT64_MAX;
    head.ended = decodeBlocks(in, out, false, &head.blockStartBits, &head.blockStartOutput);
    return head;
}

std::optional<Tail> resume(const uint8_t* data, int64_t size, int64_t fromBit, int64_t searchEndBit, int64_t maxOutput,
                           const std::function<bool(const Tail&)>& acceptable)
{
    searchEndBit = std::min({searchEndBit, size * 8, fromBit + kMostSearchedBytes * 8});
    Tail tail;
    for (int64_t bit = std::max<int64_t>(fromBit, 0); bit < searchEndBit; ++bit) {
        // Only a header with codes of its own: the final-block flag, then type 2.
        Bits in{data, size, bit};
        in.get(1);
        if (in.get(2) != 2 || in.failed)
            continue;
        in.pos = bit;
        tail.bytes.clear();
        tail.blockStartBits.clear();
        tail.blockStartOutput.clear();
        Out out;
        out.bytes = &tail.bytes;
        out.max = maxOutput;
        out.unknownWindow = true;
        if (!decodeBlocks(in, out, true, &tail.blockStartBits, &tail.blockStartOutput))
            continue;
        tail.startBit = bit;
        tail.endByte = (in.pos + 7) / 8;
        if (acceptable(tail))
            return tail;
    }
    return std::nullopt;
}

std::optional<Tail> resumeInBlock(const uint8_t* data, int64_t size, int64_t headerBit, int64_t fromBit,
                                  const std::vector<Byte>& window, int64_t maxOutput, int64_t* headerEndBit)
{
    Bits in{data, size, headerBit};
    const uint32_t last = in.get(1);
    const uint32_t type = in.get(2);
    Huffman lengths, distances;
    if (in.failed || type == 0 || type == 3)
        return std::nullopt; // a stored block has no codes to fall into step with
    if (type == 1) {
        lengths = fixedCodes()[0];
        distances = fixedCodes()[1];
    } else if (!dynamicHeader(in, lengths, distances)) {
        return std::nullopt;
    }
    if (headerEndBit)
        *headerEndBit = in.pos;
    if (fromBit < in.pos)
        return std::nullopt;
    // One symbol (length and distance with their extra bits) takes at most this many bits, so
    // the true reading has a code beginning within it from any bit on.
    constexpr int kLongestSymbol = 15 + 5 + 15 + 13;
    constexpr int64_t kFallsInStepWithin = 64 * 1024;
    const int64_t limit = std::min(size * 8, fromBit + kFallsInStepWithin);
    std::vector<std::vector<int64_t>> ways;
    for (int64_t bit = fromBit; bit < fromBit + kLongestSymbol && bit < size * 8; ++bit) {
        std::vector<int64_t> starts = codeStarts(data, size, bit, limit, lengths, distances);
        if (!starts.empty())
            ways.push_back(std::move(starts));
    }
    if (ways.empty())
        return std::nullopt;
    // The first code start that every way of reading shares: from there all read alike, the true
    // one among them.
    int64_t common = -1;
    for (const int64_t start : ways.front()) {
        bool shared = true;
        for (size_t w = 1; w < ways.size() && shared; ++w)
            shared = std::binary_search(ways[w].begin(), ways[w].end(), start);
        if (shared) {
            common = start;
            break;
        }
    }
    if (common < 0)
        return std::nullopt;
    Tail tail;
    Out out;
    out.bytes = &tail.bytes;
    out.max = maxOutput;
    out.unknownWindow = true;
    out.window = &window;
    in.pos = common;
    tail.startBit = common;
    tail.blockStartBits.push_back(common);
    tail.blockStartOutput.push_back(0);
    if (!codes(in, lengths, distances, out))
        return std::nullopt;
    if (!last && !decodeBlocks(in, out, false, &tail.blockStartBits, &tail.blockStartOutput))
        return std::nullopt;
    tail.endByte = (in.pos + 7) / 8;
    return tail;
}

std::optional<Tail> decodeWithWindow(const uint8_t* data, int64_t size, int64_t startBit, const std::vector<Byte>& window,
                                     int64_t maxOutput)
{
    Tail tail;
    Bits in{data, size, startBit};
    Out out;
    out.bytes = &tail.bytes;
    out.max = maxOutput;
    out.unknownWindow = true;
    out.window = &window;
    if (!decodeBlocks(in, out, false, &tail.blockStartBits, &tail.blockStartOutput))
        return std::nullopt;
    tail.startBit = startBit;
    tail.endByte = (in.pos + 7) / 8;
    return tail;
}

} // namespace DeflateResume
