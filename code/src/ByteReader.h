#pragma once

// Bounds-checked reads of big- and little-endian integers from a byte span. Every read names
// its offset and fails (returns false, leaves the output alone) when any byte of it lies past the
// end; offsets are 64-bit and compared by subtraction, so no sum of file values can wrap.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qe_repair_report {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint64_t size() const { return m_bytes.size(); }
    std::span<const uint8_t> bytes() const { return m_bytes; }

    // True when length bytes starting at offset lie inside the span.
    bool has(uint64_t offset, uint64_t length) const
    {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }

    bool u8(uint64_t offset, uint8_t& value) const
    {
        if (!has(offset, 1))
            return false;
        value = m_bytes[offset];
        return true;
    }
    bool be16(uint64_t offset, uint16_t& value) const { return readBig(offset, 2, value); }
    bool be32(uint64_t offset, uint32_t& value) const { return readBig(offset, 4, value); }
    bool be64(uint64_t offset, uint64_t& value) const { return readBig(offset, 8, value); }
    bool le16(uint64_t offset, uint16_t& value) const { return readLittle(offset, 2, value); }
    bool le32(uint64_t offset, uint32_t& value) const { return readLittle(offset, 4, value); }

    // 16 or 32 bits in the byte order the caller names (TIFF carries its own).
    bool u16(uint64_t offset, bool bigEndian, uint16_t& value) const
    {
        return bigEndian ? be16(offset, value) : le16(offset, value);
    }
    bool u32(uint64_t offset, bool bigEndian, uint32_t& value) const
    {
        return bigEndian ? be32(offset, value) : le32(offset, value);
    }

    // True when the bytes at offset equal text (without its terminating zero).
    bool matches(uint64_t offset, const void* text, size_t length) const
    {
        return has(offset, length) && std::memcmp(m_bytes.data() + offset, text, length) == 0;
    }

    // The sub-span of length bytes at offset, or an empty span when it does not fit.
    std::span<const uint8_t> slice(uint64_t offset, uint64_t length) const
    {
        if (!has(offset, length))
            return {};
        return m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

private:
    template <typename T>
    bool readBig(uint64_t offset, unsigned length, T& value) const
    {
        if (!has(offset, length))
            return false;
        T result = 0;
        for (unsigned i = 0; i < length; ++i)
            result = static_cast<T>((result << 8) | m_bytes[offset + i]);
        value = result;
        return true;
    }
    template <typename T>
    bool readLittle(uint64_t offset, unsigned length, T& value) const
    {
        if (!has(offset, length))
            return false;
        T result = 0;
        for (unsigned i = length; i-- > 0;)
            result = static_cast<T>((result << 8) | m_bytes[offset + i]);
        value = result;
        return true;
    }

    std::span<const uint8_t> m_bytes;
};

}  // namespace qe_repair_report
