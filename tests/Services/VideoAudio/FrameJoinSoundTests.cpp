// The sound of a video joined from frames: the source clip's AAC copied, any other sound encoded
// to AAC, cut where the pictures end.
#include "MediaService.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace MediaFixtures;

namespace {

// One kind of source clip. The muxer is the name FFmpeg knows the container by and the extension
// is the file's suffix; they are separate because they can differ, as with "matroska" and "mkv".
struct JoinSoundCase
{
    const char* name;
    const char* muxer;
    const char* extension;
    const char* encoder;
};

// GoogleTest prints a failing parameter through this operator, so the message shows the case's
// name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const JoinSoundCase& c)
{
    return os << c.name;
}

class FrameJoinSoundTest : public ::testing::TestWithParam<JoinSoundCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "frames", "out", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
        m_service = std::make_unique<Service>("VideoRepairService");
        ASSERT_EQ(m_service->call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                                  {"/res", path("in/clip"), path("logs"), path("tmp")}),
                  QJsonArray{0});
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }

    // Members are destroyed in reverse order, so the service process is gone before its working
    // folder is removed. Keep the service declared after the folder.
    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

} // namespace

TEST_P(FrameJoinSoundTest, SoundComesOutAsAacUpToTheLastPicture)
{
    const JoinSoundCase& c = GetParam();
    const QString source = path(QStringLiteral("in/clip.") + c.extension);
    ASSERT_TRUE(SoundFixtures::writeClipWithSound(source, c.muxer, c.encoder, 2));
    // Kept to show at the end that the join left the source file byte for byte as it was.
    const QByteArray sourceBytes = readAll(source);
    // 30 pictures at the clip's 25 per second: 1.2 s of the clip's 2 s of sound belong to them.
    constexpr int pictures = 30;
    for (int i = 1; i <= pictures; ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        // The red value tells the pictures apart and tops out at 8 * 30 = 240. QColor takes at
        // most 255, so beyond 31 pictures this step would have to shrink.
        image.fill(QColor(8 * i, 90, 160));
        ASSERT_TRUE(image.save(path(QStringLiteral("frames/%1.jpg").arg(i))));
    }

    const QString out = path("out/joined.mp4");
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source, false, path("frames"), out}),
              (QJsonArray{0, 1, 1}));
    const DecodeReport r = decodeAll(out);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, pictures);
    const SoundFixtures::Sound sound = SoundFixtures::soundOf(out);
    EXPECT_EQ(sound.streams, 1);
    EXPECT_EQ(sound.codec, QStringLiteral("aac"));
    EXPECT_EQ(sound.channels, 2);
    // AAC is cut in whole packets, usually 1024 samples or about 23 ms at 44.1 kHz, so the end
    // can't fall exactly on 1.2 s. The tolerance covers a few packets and still rejects the uncut
    // 2 s.
    EXPECT_NEAR(sound.seconds, 1.2, 0.1);
    EXPECT_EQ(readAll(source), sourceBytes);
}

// The case name becomes part of the test name, so it must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sources, FrameJoinSoundTest,
                         ::testing::Values(JoinSoundCase{"mp3_in_matroska", "matroska", "mkv", "libmp3lame"},
                                           JoinSoundCase{"pcm_in_mov", "mov", "mov", "pcm_s16le"},
                                           JoinSoundCase{"vorbis_in_matroska", "matroska", "mkv", "libvorbis"},
                                           JoinSoundCase{"aac_in_mp4_copied", "mp4", "mp4", "aac"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Bits per pixel of each picture of the file's video stream, over all its packets.
double pictureBitsPerPixel(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    // Stays -1 when there is no video stream or no packet was read, which the caller's check for a
    // value above 0 catches.
    double bpp = -1;
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
        const AVCodecParameters* par = fmt->streams[v]->codecpar;
        AVPacket* pkt = av_packet_alloc();
        int64_t bytes = 0;
        int64_t pictures = 0;
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == v) {
                bytes += pkt->size;
                ++pictures;
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        // Dividing by the picture area makes clips of different size comparable: 50 packets with
        // 96000 bytes in total at 160x120 give 768000 / 960000 = 0.8.
        if (pictures > 0)
            bpp = double(bytes) * 8 / (double(pictures) * par->width * par->height);
    }
    avformat_close_input(&fmt);
    return bpp;
}

// What an enhancement at x2 hands the join: the clip's own pictures made twice as large, smooth
// (as upscaling makes them) or with fresh fine detail.
struct EnhancedCase
{
    const char* name;
    bool addDetail;
};

class FrameJoinRate : public ::testing::TestWithParam<EnhancedCase>
{
};

} // namespace

TEST_P(FrameJoinRate, KeepsAtLeastTheSourcesBitsPerPixelAndCopiesItsSound)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* d : {"in", "frames", "out", "tmp", "logs"})
        QDir().mkpath(root.filePath(d));
    Service service("VideoRepairService");
    ASSERT_EQ(service.call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                           {"/res", root.filePath("in/clip"), root.filePath("logs"), root.filePath("tmp")}),
              QJsonArray{0});
    const QString source = root.filePath("in/clip.mp4");
    ASSERT_TRUE(SoundFixtures::writeClipWithSound(source, "mp4", "aac", 2));
    ASSERT_EQ(service.call("videoTopic:isAPPStore:outDir:len:withReply:", {source, false, root.filePath("frames"), 0}),
              QJsonArray{0});
    const QDir frames(root.filePath("frames"));
    // The fixed seed gives the same noise on every run, so the measured rates can be compared
    // between runs.
    QRandomGenerator noise(7);
    int count = 0;
    // Pictures are numbered from 1 without gaps; the loop ends at the first missing number, and
    // count then holds how many were enlarged.
    for (int i = 1; QFileInfo::exists(frames.filePath(QStringLiteral("%1.jpg").arg(i))); ++i, ++count) {
        const QString name = frames.filePath(QStringLiteral("%1.jpg").arg(i));
        // Doubling both sides gives four times the pixels, which is why the test compares bits per
        // pixel and not file sizes. The conversion guarantees 32-bit pixels, which the QRgb access
        // below relies on.
        QImage big = QImage(name).scaled(QImage(name).size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
        if (GetParam().addDetail) {
            for (int y = 0; y < big.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
                // The multiplication copies one random value from 0 to 63 into red, green and
                // blue, so 5 becomes 0x050505. The XOR then changes the low six bits of these
                // channels and leaves alpha alone.
                for (int x = 0; x < big.width(); ++x)
                    line[x] ^= noise.bounded(0x40) * 0x010101u;
            }
        }
        // Saved under the same name, so the join finds the enlarged picture in place of the
        // extracted one.
        ASSERT_TRUE(big.save(name, "JPEG", 95));
    }
    // Guards against a join of too few pictures passing unnoticed; the exact number is compared
    // with the decoded output further down.
    ASSERT_GE(count, 40) << "the 2 s clip at 25 pictures a second";

    const QString out = root.filePath("out/enhanced.mp4");
    EXPECT_EQ(service.call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source, false, root.filePath("frames"), out}),
              (QJsonArray{0, 1, 1}));
    const double before = pictureBitsPerPixel(source);
    const double after = pictureBitsPerPixel(out);
    ASSERT_GT(before, 0);
    EXPECT_GE(after, before) << "bits per pixel: source " << before << ", enhanced " << after;
    RecordProperty("source_bits_per_pixel", QString::number(before).toStdString());
    RecordProperty("enhanced_bits_per_pixel", QString::number(after).toStdString());
    const DecodeReport r = decodeAll(out);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, count);
    EXPECT_EQ(SoundFixtures::soundOf(out).codec, QStringLiteral("aac"));
}

INSTANTIATE_TEST_SUITE_P(Pictures, FrameJoinRate,
                         ::testing::Values(EnhancedCase{"smooth_upscale", false}, EnhancedCase{"fine_detail", true}),
                         [](const auto& info) { return std::string(info.param.name); });
