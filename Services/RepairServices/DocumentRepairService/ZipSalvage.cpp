/*
 * Finds ZIP entries by searching for local header signatures and proves each one by decoding its
 * data. scan first collects link names from surviving central records, then takes each local
 * header through parseLocal and check, which settles the sizes, CRC and end of the data. A proven
 * entry moves the search past its end; a failed one moves it a single byte. Inflater does the
 * decoding for check and for EntryReader, which verifies size and CRC once more as it streams.
 * inflatePrefix instead keeps whatever a damaged entry yields, without a check.
 */
#include "ZipSalvage.h"

#include "SourceFile.h"
#include "SpanReader.h"

#include <QDebug>
#include <QStringList>
#include <QStringDecoder>

#include <cstring>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

namespace ZipSalvage {

namespace {

constexpr char kLocalSignature[] = "PK\x03\x04";
constexpr char kCentralSignature[] = "PK\x01\x02";
constexpr char kDescriptorSignature[] = "PK\x07\x08";
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagDeferredSizes = 0x0008;
constexpr quint16 kFlagUtf8 = 0x0800;

// Caps against crafted files: real packages hold thousands of parts, not millions, and a part
// that inflates past 4 GiB is a bomb, not a document.
constexpr size_t kMaxEntries = 100000;
// Limits one entry's uncompressed size; kMaxTotalSize limits the sum over the entries scan keeps.
constexpr qint64 kMaxEntrySize = 4LL * 1024 * 1024 * 1024;
constexpr qint64 kMaxTotalSize = 16LL * 1024 * 1024 * 1024;
// A stored part whose size only its trailing descriptor tells is searched in memory.
constexpr qint64 kMaxDeferredStored = 64LL * 1024 * 1024;
constexpr qint64 kChunk = 1 << 16;

// The S_IFMT bits hold the file type, so they are compared as a whole: 0xA1FF, a link with mode
// 0777, masks to 0xA000, which is S_IFLNK.
bool isLinkMode(quint32 mode)
{
    return (mode & S_IFMT) == S_IFLNK;
}

// Without the flag the bytes are tried as UTF-8 first, because text in another encoding rarely
// passes as valid UTF-8. Bytes C3 A9 decode to "é", while E9 74 65 is invalid and becomes "éte"
// through Latin-1, which can map any byte.
QString decodeName(const QByteArray& raw, quint16 flags)
{
    if (flags & kFlagUtf8)
        return QString::fromUtf8(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : s;
}

// The next offset at or after from where sig (4 bytes) starts, or -1.
qint64 findSignature(int fd, qint64 from, qint64 fileSize, const char* sig)
{
    std::unique_ptr<char[]> buffer(new char[size_t(kChunk)]);
    qint64 pos = from;
    while (pos + 4 <= fileSize) {
        const qint64 length = std::min(kChunk, fileSize - pos);
        // A failed read ends the search just like a missing signature; callers cannot tell the two
        // apart.
        if (!SourceFile::readAt(fd, pos, buffer.get(), length))
            return -1;
        const void* hit = ::memmem(buffer.get(), size_t(length), sig, 4);
        if (hit)
            return pos + (static_cast<const char*>(hit) - buffer.get());
        if (length < kChunk)
            return -1;
        // The step leaves an overlap of three bytes: after a full chunk at 0, the next one starts
        // at 65533, so a signature at 65534 is still seen whole.
        pos += length - 3; // a signature may straddle two chunks
    }
    return -1;
}

// Inflates or copies one entry's data from the descriptor, bounded by limit (an absolute offset).
class Inflater
{
public:
    Inflater(int fd, qint64 dataOffset, qint64 limit, bool deflated)
        : m_fd(fd), m_start(dataOffset), m_pos(dataOffset), m_limit(limit), m_deflated(deflated)
    {
        if (m_deflated) {
            std::memset(&m_zs, 0, sizeof m_zs);
            // Negative window bits select raw deflate, since ZIP data has no zlib header or
            // trailer.
            m_ok = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK;
            // Kept apart from m_ok, which a later read error clears while the zlib state still has
            // to be freed.
            m_inited = m_ok;
        }
    }
    ~Inflater()
    {
        if (m_inited)
            inflateEnd(&m_zs);
    }
    // zlib's internal state points back to its z_stream, so a copied object would not work and
    // would free that state twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Bytes produced, 0 at the end of the data, -1 on error.
    qint64 read(char* out, qint64 size)
    {
        if (!m_ok)
            return -1;
        if (m_ended || size <= 0)
            return 0;
        qint64 n = 0;
        if (!m_deflated) {
            // Stored data has no end mark of its own; it ends at m_limit, and m_ended is set only
            // by the call after the last byte.
            n = std::min(size, m_limit - m_pos);
            if (n <= 0) {
                m_ended = true;
                return 0;
            }
            if (!SourceFile::readAt(m_fd, m_pos, out, n))
                return fail();
            m_pos += n;
        } else {
            m_zs.next_out = reinterpret_cast<Bytef*>(out);
            m_zs.avail_out = uInt(std::min<qint64>(size, 1 << 30));
            const uInt asked = m_zs.avail_out;
            // Inflating goes on until at least one byte comes out or the stream ends. Input that
            // yields no output yet must not return 0, because callers take 0 for the end.
            while (m_zs.avail_out == asked) {
                if (m_zs.avail_in == 0) {
                    const qint64 length = std::min(kChunk, m_limit - m_pos);
                    if (length <= 0)
                        return fail(); // the stream needs bytes that are not there
                    if (!SourceFile::readAt(m_fd, m_pos, m_in, length))
                        return fail();
                    m_pos += length;
                    m_zs.next_in = reinterpret_cast<Bytef*>(m_in);
                    m_zs.avail_in = uInt(length);
                }
                const int r = inflate(&m_zs, Z_NO_FLUSH);
                // Bytes written by this last call are still returned; the next call gives 0. Input
                // after the end mark stays in avail_in, which consumed() relies on.
                if (r == Z_STREAM_END) {
                    m_ended = true;
                    break;
                }
                // Z_BUF_ERROR with no input left only asks for more, so the loop refills; with
                // input still there it counts as damage.
                if (r != Z_OK && !(r == Z_BUF_ERROR && m_zs.avail_in == 0))
                    return fail();
            }
            n = qint64(asked - m_zs.avail_out);
        }
        // The CRC covers the uncompressed bytes in the order they are returned, so it matches the
        // entry's value only once everything has been read.
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(out), uInt(n));
        m_produced += n;
        return n;
    }

    bool ended() const { return m_ended; }
    quint32 crc() const { return quint32(m_crc); }
    qint64 produced() const { return m_produced; }
    // Compressed bytes the data took, once ended.
    qint64 consumed() const { return m_pos - m_start - (m_deflated ? qint64(m_zs.avail_in) : 0); }

private:
    qint64 fail()
    {
        m_ok = false;
        return -1;
    }

    int m_fd;
    qint64 m_start;
    qint64 m_pos;
    qint64 m_limit;
    bool m_deflated;
    bool m_ok = true;
    bool m_inited = false;
    bool m_ended = false;
    z_stream m_zs;
    uLong m_crc = crc32(0, nullptr, 0);
    qint64 m_produced = 0;
    char m_in[kChunk];
};

// Runs the data through to its end; false on any error or past maxSize.
bool drain(Inflater& in, qint64 maxSize)
{
    std::unique_ptr<char[]> out(new char[size_t(kChunk)]);
    for (;;) {
        const qint64 n = in.read(out.get(), kChunk);
        // The limit is tested after each chunk, so an oversized stream is dropped at most one
        // chunk past maxSize instead of being inflated to its end.
        if (n < 0 || in.produced() > maxSize)
            return false;
        // Zero alone is not proof of the end, so ended() has to confirm it.
        if (n == 0)
            return in.ended();
    }
}

// Trusts the header's sizes just enough to decode within them, then requires the exact length and
// CRC. Since drain is limited to uncompressedSize, a stream that yields more fails early.
bool checkKnownSizes(int fd, qint64 fileSize, const Entry& e)
{
    if (e.compressedSize > fileSize - e.dataOffset || e.uncompressedSize > kMaxEntrySize)
        return false;
    // Stored data is its own output, so two different sizes mean a damaged header.
    if (e.method == 0 && e.compressedSize != e.uncompressedSize)
        return false;
    Inflater in(fd, e.dataOffset, e.dataOffset + e.compressedSize, e.method == 8);
    return drain(in, e.uncompressedSize) && in.produced() == e.uncompressedSize && in.crc() == e.crc;
}

// Reads a data descriptor at offset; accepts it when it names crc and the sizes.
qint64 matchDescriptor(int fd, qint64 fileSize, qint64 offset, quint32 crc, qint64 compressed, qint64 uncompressed)
{
    // A descriptor is a CRC and two sizes, with an optional signature in front and sizes of 4 or 8
    // bytes each. It therefore takes 12, 16, 20 or 24 bytes; the result is that length, or -1.
    unsigned char d[24] = {};
    const qint64 length = std::min<qint64>(sizeof d, fileSize - offset);
    if (length < 12 || !SourceFile::readAt(fd, offset, reinterpret_cast<char*>(d), length))
        return -1;
    const SpanReader r(d, quint64(length));
    const bool signed_ = r.matches(0, kDescriptorSignature, 4);
    const quint64 base = signed_ ? 4 : 0;
    quint32 storedCrc = 0;
    if (!r.le32(base, storedCrc) || storedCrc != crc)
        return -1;
    quint32 compressed32 = 0;
    quint32 uncompressed32 = 0;
    // The 32-bit form is tried first. For sizes 5 and 5 stored as 64-bit values, the second 32-bit
    // field reads the upper half of the first size, 0, so the match fails and the 64-bit form is
    // tried.
    if (r.le32(base + 4, compressed32) && r.le32(base + 8, uncompressed32) && compressed32 == quint32(compressed)
        && uncompressed32 == quint32(uncompressed) && compressed < 0xFFFFFFFFLL && uncompressed < 0xFFFFFFFFLL)
        return qint64(base) + 12;
    uint64_t compressed64 = 0;
    uint64_t uncompressed64 = 0;
    if (r.le64(base + 4, compressed64) && r.le64(base + 12, uncompressed64) && qint64(compressed64) == compressed
        && qint64(uncompressed64) == uncompressed)
        return qint64(base) + 20;
    return -1;
}

// The deflate stream marks its own end, so it is decoded with the file's end as the only limit,
// and the descriptor is expected right after it. The entry is changed only on success, which
// leaves a damaged one with its header's values.
bool checkDeferredDeflate(int fd, qint64 fileSize, Entry& e)
{
    Inflater in(fd, e.dataOffset, fileSize, true);
    if (!drain(in, kMaxEntrySize))
        return false;
    const qint64 descriptor = matchDescriptor(fd, fileSize, e.dataOffset + in.consumed(), in.crc(), in.consumed(), in.produced());
    if (descriptor < 0)
        return false;
    e.crc = in.crc();
    e.compressedSize = in.consumed();
    e.uncompressedSize = in.produced();
    e.descriptorSize = descriptor;
    return true;
}

// Stored data has no end mark, so each descriptor signature is tried as the end; one that belongs
// to the content fails the CRC or size test. A descriptor without a signature is not found this
// way.
bool checkDeferredStored(int fd, qint64 fileSize, Entry& e)
{
    const qint64 length = std::min(kMaxDeferredStored, fileSize - e.dataOffset);
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    if (length <= 0 || !SourceFile::readAt(fd, e.dataOffset, data.data(), length))
        return false;
    uLong crc = crc32(0, nullptr, 0);
    qsizetype done = 0;
    for (qsizetype at = data.indexOf(kDescriptorSignature); at >= 0; at = data.indexOf(kDescriptorSignature, at + 1)) {
        // Only the bytes since the last candidate are added. With signatures at 4 and 10, the CRC
        // covers 0 to 3, then 4 to 9, so the data is summed once however many candidates there
        // are.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData() + done), uInt(at - done));
        done = at;
        const qint64 descriptor = matchDescriptor(fd, fileSize, e.dataOffset + at, quint32(crc), at, at);
        if (descriptor > 0) {
            e.crc = quint32(crc);
            e.compressedSize = e.uncompressedSize = at;
            e.descriptorSize = descriptor;
            return true;
        }
    }
    return false;
}

// Parses the local header at offset; false when it cannot start a usable entry.
bool parseLocal(int fd, qint64 fileSize, qint64 offset, Entry* e)
{
    // The fields are read in the order they lie in the header, so the reads must not be
    // rearranged. On false the entry may be half filled and must be dropped.
    unsigned char h[kLocalHeaderSize];
    if (fileSize - offset < kLocalHeaderSize || !SourceFile::readAt(fd, offset, reinterpret_cast<char*>(h), kLocalHeaderSize))
        return false;
    SpanReader header(h, kLocalHeaderSize);
    header.seek(6); // signature, version needed
    e->headerOffset = offset;
    e->flags = header.readLe16();
    e->method = header.readLe16();
    e->dosTime = header.readLe16();
    e->dosDate = header.readLe16();
    e->crc = header.readLe32();
    quint64 compressed = header.readLe32();
    quint64 uncompressed = header.readLe32();
    const qint64 nameLength = header.readLe16();
    const qint64 extraLength = header.readLe16();
    // Name and extra field must fit in the file before memory is set aside for them.
    if (!header.ok() || nameLength == 0 || fileSize - offset - kLocalHeaderSize < nameLength + extraLength)
        return false;
    // Encrypted parts cannot be checked, other methods are not used by documents.
    if ((e->flags & kFlagEncrypted) || (e->method != 0 && e->method != 8))
        return false;
    QByteArray tail(qsizetype(nameLength + extraLength), Qt::Uninitialized);
    if (!SourceFile::readAt(fd, offset + kLocalHeaderSize, tail.data(), tail.size()))
        return false;
    e->rawName = tail.left(qsizetype(nameLength));
    if (e->rawName.contains('\0'))
        return false;
    e->name = decodeName(e->rawName, e->flags);

    SpanReader extra = SpanReader(tail.constData(), quint64(tail.size())).sub(quint64(nameLength), quint64(extraLength));
    while (extra.left() >= 4) {
        const quint16 id = extra.readLe16();
        const quint16 size = extra.readLe16();
        // A field that claims more than is left makes the rest unreadable; the entry goes on with
        // what was read so far.
        if (size > extra.left())
            break;
        // The field is read through its own view while extra skips the whole of it, so unread or
        // unknown content cannot shift the next field.
        SpanReader field = extra.sub(extra.position(), size);
        extra.skip(size);
        if (id == 0x0001) { // ZIP64: the 64-bit sizes, each present only when its 32-bit one is full
            if (uncompressed == 0xFFFFFFFFu && field.left() >= 8)
                uncompressed = field.readLe64();
            if (compressed == 0xFFFFFFFFu && field.left() >= 8)
                compressed = field.readLe64();
        } else if (quint16 mode = 0; id == 0x756e && field.le16(4, mode)) { // Unix mode
            e->isLink = e->isLink || isLinkMode(mode);
        }
    }
    // The sizes are still unsigned here; bounding them first keeps the casts below from turning a
    // huge value negative.
    if (compressed > quint64(kMaxTotalSize) || uncompressed > quint64(kMaxTotalSize))
        return false;
    e->compressedSize = qint64(compressed);
    e->uncompressedSize = qint64(uncompressed);
    e->dataOffset = offset + kLocalHeaderSize + nameLength + extraLength;
    return true;
}

// Decides whether the data is whole and completes the entry. Known sizes are tried first, even
// when the flag says deferred, since some headers carry both; a deferred entry that fails, or has
// neither compressed size nor CRC, has its end searched for.
bool check(int fd, qint64 fileSize, Entry& e)
{
    const bool deferred = e.flags & kFlagDeferredSizes;
    if (!deferred || e.compressedSize != 0 || e.crc != 0) {
        if (checkKnownSizes(fd, fileSize, e)) {
            if (deferred) {
                const qint64 d = matchDescriptor(fd, fileSize, e.dataOffset + e.compressedSize, e.crc, e.compressedSize,
                                                 e.uncompressedSize);
                // The data has already matched, so a missing descriptor is no failure; it counts
                // as 0 bytes and end() falls right after the data.
                e.descriptorSize = std::max<qint64>(d, 0);
            }
            return true;
        }
        if (!deferred)
            return false;
    }
    return e.method == 8 ? checkDeferredDeflate(fd, fileSize, e) : checkDeferredStored(fd, fileSize, e);
}

// Names the central directory, where it survives, records as symbolic links: local headers carry
// no file mode unless an extra field adds one.
std::set<QByteArray> linkNames(int fd, qint64 fileSize)
{
    std::set<QByteArray> links;
    size_t seen = 0;
    for (qint64 at = findSignature(fd, 0, fileSize, kCentralSignature); at >= 0 && seen < kMaxEntries;
         at = findSignature(fd, at + 1, fileSize, kCentralSignature), ++seen) {
        unsigned char h[kCentralHeaderSize];
        if (fileSize - at < kCentralHeaderSize || !SourceFile::readAt(fd, at, reinterpret_cast<char*>(h), kCentralHeaderSize))
            break;
        const SpanReader header(h, kCentralHeaderSize);
        quint16 madeBy = 0;
        quint16 nameLength16 = 0;
        quint32 attributes = 0;
        header.le16(4, madeBy);
        header.le16(28, nameLength16);
        header.le32(38, attributes);
        const unsigned host = madeBy >> 8;
        // The upper 16 bits of the external attributes hold a Unix mode only when the host byte is
        // 3 (Unix) or 19 (macOS), which the test below requires.
        const quint32 mode = attributes >> 16;
        const qint64 nameLength = nameLength16;
        if ((host != 3 && host != 19) || !isLinkMode(mode) || nameLength == 0 || fileSize - at - kCentralHeaderSize < nameLength)
            continue;
        // The raw bytes are kept, so the comparison with a local header's name does not depend on
        // how either is decoded.
        QByteArray name(qsizetype(nameLength), Qt::Uninitialized);
        if (SourceFile::readAt(fd, at + kCentralHeaderSize, name.data(), nameLength))
            links.insert(name);
    }
    return links;
}

} // namespace

// Returns an empty list for a file too short to hold a local header. damaged receives only entries
// whose header parsed; their names are not reserved, so a good copy later in the file is still
// taken.
std::vector<Entry> scan(int fd, std::vector<Entry>* damaged)
{
    std::vector<Entry> entries;
    const qint64 fileSize = SourceFile::size(fd);
    if (fileSize < kLocalHeaderSize)
        return entries;
    const std::set<QByteArray> links = linkNames(fd, fileSize);
    std::set<QByteArray> names;
    qint64 total = 0;
    qint64 pos = 0;
    while (entries.size() < kMaxEntries) {
        const qint64 at = findSignature(fd, pos, fileSize, kLocalSignature);
        if (at < 0)
            break;
        Entry e;
        if (!parseLocal(fd, fileSize, at, &e)) {
            // The search resumes one byte on because a false or damaged header tells nothing
            // reliable about where the next one starts.
            pos = at + 1;
            continue;
        }
        if (!check(fd, fileSize, e)) {
            if (damaged && damaged->size() < kMaxEntries)
                damaged->push_back(e);
            pos = at + 1;
            continue;
        }
        // Jumping over the data keeps the entries of a ZIP stored inside this one from being
        // listed as its own. It comes before the duplicate test so that a duplicate is passed over
        // too.
        pos = e.end();
        if (total + e.uncompressedSize > kMaxTotalSize) {
            qWarning() << "the parts inflate past" << kMaxTotalSize << "bytes; stopping there";
            break;
        }
        // The first good copy of a name wins, and a duplicate does not count towards the total.
        if (!names.insert(e.rawName).second) {
            qInfo().noquote() << "a second part named" << e.name << "is left out";
            continue;
        }
        total += e.uncompressedSize;
        e.isLink = e.isLink || links.count(e.rawName) > 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

QByteArray inflatePrefix(int fd, const Entry& entry, qint64 maxSize)
{
    QByteArray out;
    const qint64 fileSize = SourceFile::size(fd);
    if (fileSize <= entry.dataOffset)
        return out;
    // The local header's size may be damaged or deferred: the data can run to the end of the file.
    const qint64 limit = entry.compressedSize > 0 ? std::min(fileSize, entry.dataOffset + entry.compressedSize) : fileSize;
    if (entry.method == 0) {
        // Stored data is cut at the limit or at maxSize, whichever comes first; if that read
        // fails, the result is empty.
        const qint64 length = std::min(limit - entry.dataOffset, maxSize);
        out.resize(qsizetype(length));
        if (!SourceFile::readAt(fd, entry.dataOffset, out.data(), length))
            out.clear();
        return out;
    }
    if (entry.method != 8)
        return out;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return out;
    std::unique_ptr<char[]> in(new char[size_t(kChunk)]);
    std::unique_ptr<char[]> buffer(new char[size_t(kChunk)]);
    qint64 pos = entry.dataOffset;
    for (bool more = true; more && out.size() < maxSize;) {
        if (zs.avail_in == 0) {
            const qint64 length = std::min(kChunk, limit - pos);
            // Running out of input ends the loop and keeps what was decoded, which is the normal
            // case for a truncated file.
            if (length <= 0 || !SourceFile::readAt(fd, pos, in.get(), length))
                break;
            pos += length;
            zs.next_in = reinterpret_cast<Bytef*>(in.get());
            zs.avail_in = uInt(length);
        }
        zs.next_out = reinterpret_cast<Bytef*>(buffer.get());
        zs.avail_out = uInt(kChunk);
        const int r = inflate(&zs, Z_NO_FLUSH);
        // zlib reports what it wrote before it met the damage: that much is still the part's text.
        out.append(buffer.get(), qsizetype(kChunk - zs.avail_out));
        // The end of the stream and any real error both stop the loop. The last chunk may
        // overshoot maxSize, so the result is trimmed afterwards.
        more = r == Z_OK || (r == Z_BUF_ERROR && zs.avail_in == 0);
    }
    inflateEnd(&zs);
    if (out.size() > maxSize)
        out.truncate(qsizetype(maxSize));
    return out;
}

// Holds a copy of the entry, so the caller's may go away while the descriptor must stay open.
// compressedSize sets the limit, so the entry needs the sizes that check settled, not deferred
// zeros.
struct EntryReader::Private
{
    Private(int fd, const Entry& e)
        : entry(e), in(fd, e.dataOffset, e.dataOffset + e.compressedSize, e.method == 8)
    {
    }
    Entry entry;
    Inflater in;
};

EntryReader::EntryReader(int fd, const Entry& entry)
    : d(new Private(fd, entry))
{
}

EntryReader::~EntryReader()
{
    delete d;
}

// Only the call that returns 0 confirms the CRC, so a caller must read to the end before relying
// on the data. A call with size 0 before the end returns -1, because the stream has not ended.
qint64 EntryReader::read(char* out, qint64 size)
{
    const qint64 n = d->in.read(out, size);
    if (n < 0 || d->in.produced() > d->entry.uncompressedSize)
        return -1;
    if (n == 0) {
        // The file may have changed since it was checked: the end must still match.
        if (!d->in.ended() || d->in.produced() != d->entry.uncompressedSize || d->in.crc() != d->entry.crc)
            return -1;
    }
    return n;
}

// Both separators are treated alike: "a\.\b//c" becomes "a/b/c", while "a/../b" is refused even
// though it would stay inside. A name made only of dropped components, such as "./", also comes
// back empty, so callers skip it like an unsafe one.
QString safeRelativePath(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)) || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return {};
    QStringList kept;
    QString normalised = name;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& part : normalised.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return {};
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace ZipSalvage
