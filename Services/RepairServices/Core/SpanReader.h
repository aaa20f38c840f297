#pragma once
// Bounds-checked reads from a span of bytes the services took from a damaged file: NAL units, sound
// frames, RIFF chunks, ZIP headers. Nothing here owns the bytes; the span must outlive the reader.
//
// Two ways in. Reads at an offset name it and fail (return false, leave the output alone) when any
// byte lies past the end; offsets are 64-bit and compared by subtraction, so no sum of values from
// the file can wrap. Reads at the cursor, for headers read field after field, return 0 past the end
// and park the cursor there, so a caller asks ok() once after the last field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

class SpanReader
{
public:
    SpanReader() = default;
    SpanReader(const void* data, uint64_t size)
        : m_bytes(static_cast<const uint8_t*>(data), data ? static_cast<size_t>(size) : 0)
    {
    }
    explicit SpanReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint64_t size() const { return m_bytes.size(); }
    const uint8_t* data() const { return m_bytes.data(); }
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
    // A big-endian number of 1 to 8 bytes (NAL lengths come in 1, 2 or 4).
    bool be(uint64_t offset, unsigned length, uint64_t& value) const
    {
        if (length == 0 || length > 8 || !has(offset, length))
            return false;
        uint64_t result = 0;
        for (unsigned i = 0; i < length; ++i)
            result = (result << 8) | m_bytes[offset + i];
        value = result;
        return true;
    }
    bool be16(uint64_t offset, uint16_t& value) const { return readBig(offset, value); }
    bool be32(uint64_t offset, uint32_t& value) const { return readBig(offset, value); }
    bool be64(uint64_t offset, uint64_t& value) const { return readBig(offset, value); }
    bool le16(uint64_t offset, uint16_t& value) const { return readLittle(offset, value); }
    bool le32(uint64_t offset, uint32_t& value) const { return readLittle(offset, value); }
    bool le64(uint64_t offset, uint64_t& value) const { return readLittle(offset, value); }

    // True when the bytes at offset equal text (without its terminating zero).
    bool matches(uint64_t offset, const void* text, size_t length) const
    {
        return has(offset, length) && std::memcmp(m_bytes.data() + offset, text, length) == 0;
    }

    // The first offset at or after from where needle begins.
    std::optional<uint64_t> find(uint64_t from, const void* needle, size_t length) const
    {
        if (length == 0 || !has(from, length))
            return std::nullopt;
        const void* hit = ::memmem(m_bytes.data() + from, static_cast<size_t>(m_bytes.size() - from), needle, length);
        if (!hit)
            return std::nullopt;
        return static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - m_bytes.data());
    }

    // The length bytes at offset, or an empty span when they do not fit.
    std::span<const uint8_t> slice(uint64_t offset, uint64_t length) const
    {
        if (!has(offset, length))
            return {};
        return m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }
    // A reader of those bytes alone (empty when they do not fit), its cursor at their start.
    SpanReader sub(uint64_t offset, uint64_t length) const { return SpanReader(slice(offset, length)); }

    // The cursor.
    uint64_t position() const { return m_at; }
    uint64_t left() const { return m_bytes.size() - m_at; }
    // False once a cursor read or move ran past the end.
    bool ok() const { return m_ok; }
    void seek(uint64_t offset)
    {
        if (offset > m_bytes.size()) {
            offset = m_bytes.size();
            m_ok = false;
        }
        m_at = offset;
    }
    void skip(uint64_t length) { seek(length <= left() ? m_at + length : m_bytes.size() + 1); }
    uint8_t readU8() { return take<uint8_t>(&SpanReader::u8); }
    uint16_t readLe16() { return take<uint16_t>(&SpanReader::le16); }
    uint32_t readLe32() { return take<uint32_t>(&SpanReader::le32); }
    uint64_t readLe64() { return take<uint64_t>(&SpanReader::le64); }
    uint16_t readBe16() { return take<uint16_t>(&SpanReader::be16); }
    uint32_t readBe32() { return take<uint32_t>(&SpanReader::be32); }

private:
    template <typename T>
    bool readBig(uint64_t offset, T& value) const
    {
        if (!has(offset, sizeof(T)))
            return false;
        T result = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            result = static_cast<T>((result << 8) | m_bytes[offset + i]);
        value = result;
        return true;
    }
    template <typename T>
    bool readLittle(uint64_t offset, T& value) const
    {
        if (!has(offset, sizeof(T)))
            return false;
        T result = 0;
        for (size_t i = sizeof(T); i-- > 0;)
            result = static_cast<T>((result << 8) | m_bytes[offset + i]);
        value = result;
        return true;
    }
    template <typename T>
    T take(bool (SpanReader::*read)(uint64_t, T&) const)
    {
        T value = 0;
        if ((this->*read)(m_at, value)) {
            m_at += sizeof(T);
        } else {
            m_at = m_bytes.size();
            m_ok = false;
        }
        return value;
    }

    std::span<const uint8_t> m_bytes;
    uint64_t m_at = 0;
    bool m_ok = true;
};
