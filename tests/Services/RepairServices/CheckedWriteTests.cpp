// The checked write of a source that hands out its pictures by place, as the sample-based rebuild's
// walk does: the result is accepted only when it holds exactly the pictures its check decoded
// (bytes and order) and its sound decodes; anything else is refused and nothing is left behind.
#include "MediaFixtures.h"
#include "MediaIO.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A clip's packets held in memory and handed out in file order by next(), its pictures also by
// place. From the second pass on (the write), picture number alteredPicture is handed out by
// next() with one byte changed, as a file that changed on disk between the check and the write.
class IndexedClip : public MediaIO::PacketSource
{
public:
    explicit IndexedClip(const QString& path)
        : m_file(path)
    {
        if (!m_file.isOpen())
            return;
        for (int i = 0; i < m_file.streamCount(); ++i) {
            if (MediaIO::isPictureStream(m_file.parameters(i)))
                m_video = i;
        }
        for (;;) {
            MediaIO::PacketPtr pkt(av_packet_alloc());
            if (m_file.next(pkt.get()) < 0)
                break;
            // As a walk hands them out: no edit list hides a picture.
            pkt->flags &= ~AV_PKT_FLAG_DISCARD;
            if (pkt->stream_index == m_video)
                m_pictures.push_back(m_packets.size());
            m_packets.push_back(std::move(pkt));
        }
    }

    int alteredPicture = -1;
    size_t pictureCount() const { return m_pictures.size(); }
    QByteArray pictureBytes(size_t picture) const
    {
        const AVPacket* p = m_packets[m_pictures[picture]].get();
        return QByteArray(reinterpret_cast<const char*>(p->data), p->size);
    }

    int streamCount() const override { return m_file.streamCount(); }
    const AVCodecParameters* parameters(int stream) const override { return m_file.parameters(stream); }
    int timeBaseNum(int stream) const override { return m_file.timeBaseNum(stream); }
    int timeBaseDen(int stream) const override { return m_file.timeBaseDen(stream); }
    bool rewind() override
    {
        m_next = 0;
        ++m_pass;
        return true;
    }
    int next(AVPacket* pkt) override
    {
        if (m_next >= m_packets.size())
            return AVERROR_EOF;
        const size_t at = m_next++;
        if (av_packet_ref(pkt, m_packets[at].get()) < 0)
            return AVERROR(ENOMEM);
        if (m_pass > 0 && alteredPicture >= 0 && at == m_pictures[size_t(alteredPicture)]) {
            if (av_packet_make_writable(pkt) < 0)
                return AVERROR(ENOMEM);
            pkt->data[pkt->size / 2] ^= 0x5a;
        }
        return 0;
    }
    size_t indexedPackets(int stream) const override { return stream == m_video ? m_pictures.size() : 0; }
    bool isKeyPacket(int stream, size_t index) const override
    {
        return stream == m_video && index < m_pictures.size() && (m_packets[m_pictures[index]]->flags & AV_PKT_FLAG_KEY);
    }
    int packetAt(int stream, size_t index, AVPacket* pkt) const override
    {
        if (stream != m_video || index >= m_pictures.size())
            return AVERROR(EINVAL);
        return av_packet_ref(pkt, m_packets[m_pictures[index]].get());
    }

private:
    MediaIO::FileSource m_file;
    int m_video = -1;
    std::vector<MediaIO::PacketPtr> m_packets;
    std::vector<size_t> m_pictures; // places in m_packets
    size_t m_next = 0;
    int m_pass = 0;
};

// What happens to the finished output before it is verified.
enum class Fault {
    None,
    SourceChangedBeforeWrite, // a picture's bytes differ between the check and the write
    PictureByteChanged,       // a byte of a written picture changed in the output
    OutputCut,                // the output lost its second half
};

struct CheckedWriteCase
{
    const char* name;
    const char* encoder;
    Fault fault;
    int code;
    // Whether the check judged every picture written, so that the result's pictures are compared
    // rather than decoded: not where a group's leading pictures need the group before it (libx265
    // writes such open groups).
    bool compared;
};
void PrintTo(const CheckedWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

// Clips are made once per encoder: encoding is the slow part. Two seconds of the encoders'
// defaults at 160x120: several groups, pictures reordered.
QString clip(const char* encoder)
{
    static QTemporaryDir dir;
    static std::map<std::string, QString> made;
    QString& path = made[encoder];
    if (path.isEmpty()) {
        const QString file = dir.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(encoder)));
        if (MediaFixtures::writeClip(file, true, 2, 160, 120, encoder))
            path = file;
    }
    return path;
}

class CheckedWriteTest : public ::testing::TestWithParam<CheckedWriteCase>
{
};

TEST_P(CheckedWriteTest, OnlyTheCheckedPicturesAreAccepted)
{
    const CheckedWriteCase& c = GetParam();
    const QString made = clip(c.encoder);
    ASSERT_FALSE(made.isEmpty());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString save = root.filePath(QStringLiteral("save"));
    const QString temporary = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(save) && QDir().mkpath(temporary));

    IndexedClip src(made);
    ASSERT_GT(src.pictureCount(), 10u);
    const size_t middle = src.pictureCount() / 2;
    if (c.fault == Fault::SourceChangedBeforeWrite)
        src.alteredPicture = int(middle);

    MediaIO::Yield floor;
    floor.opened = true;
    floor.soundSeconds = 0.5;
    const MediaIO::Verify verify = MediaIO::verifyAgainst(floor);
    MediaIO::CheckedPictures seen;
    MediaIO::WriteOptions options;
    options.verify = [&](const QString& partial, const MediaIO::CheckedPictures& checked) {
        seen = checked;
        QFile out(partial);
        if (!out.open(QIODevice::ReadWrite))
            return int(MediaIO::NotWritable);
        if (c.fault == Fault::PictureByteChanged) {
            const QByteArray bytes = out.readAll();
            const QByteArray picture = src.pictureBytes(middle);
            const qsizetype found = bytes.indexOf(picture);
            if (found < 0)
                return int(MediaIO::NotWritable);
            const qsizetype at = found + picture.size() / 2;
            const char changed = char(bytes.at(at) ^ 0x5a);
            if (!out.seek(at) || out.write(&changed, 1) != 1)
                return int(MediaIO::NotWritable);
        } else if (c.fault == Fault::OutputCut) {
            out.resize(out.size() / 2);
        }
        out.close();
        return verify(partial, checked);
    };
    QString written;
    EXPECT_EQ(MediaIO::writeChecked(src, root.filePath(QStringLiteral("save/clip.mp4")), temporary, options, &written),
              c.code);

    if (c.compared) {
        ASSERT_EQ(seen.streams.size(), 1u);
        EXPECT_EQ(seen.streams.front().packets, src.pictureCount());
    } else {
        EXPECT_TRUE(seen.streams.empty());
    }
    if (c.code != MediaIO::Success) {
        EXPECT_TRUE(written.isEmpty());
        EXPECT_EQ(MediaFixtures::treeOf(root.path()), QStringList());
        return;
    }
    EXPECT_EQ(MediaFixtures::treeOf(root.path()), QStringList{QStringLiteral("save/clip.mp4")});
    const MediaFixtures::DecodeReport decoded = MediaFixtures::decodeAll(written);
    EXPECT_EQ(decoded.problems, 0) << decoded.messages.join('\n').toStdString();
    EXPECT_EQ(size_t(decoded.videoFrames), src.pictureCount());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckedWriteTest,
    ::testing::Values(
        CheckedWriteCase{"healthy", "libx264", Fault::None, MediaIO::Success, true},
        CheckedWriteCase{"source_changed_before_write", "libx264", Fault::SourceChangedBeforeWrite, MediaIO::NothingRecoverable, true},
        CheckedWriteCase{"picture_byte_changed", "libx264", Fault::PictureByteChanged, MediaIO::NothingRecoverable, true},
        CheckedWriteCase{"output_cut", "libx264", Fault::OutputCut, MediaIO::NothingRecoverable, true},
        CheckedWriteCase{"open_groups_healthy", "libx265", Fault::None, MediaIO::Success, false},
        CheckedWriteCase{"open_groups_output_cut", "libx265", Fault::OutputCut, MediaIO::NothingRecoverable, false}),
    [](const ::testing::TestParamInfo<CheckedWriteCase>& info) { return std::string(info.param.name); });

} // namespace
