// What the video and audio repairs hand over, held against what the damaged file still yields:
// files made here as real producers write them, damaged the way the world damages them, and
// their healthy twins. A success keeps at least what a player gets from the damaged file (and
// the channels in their places); a failure leaves nothing behind.
#include "MediaService.h"
#include "SoundFixtures.h"
#include "WalkClips.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

using namespace MediaFixtures;

namespace {

// The digests of every picture a player shows from the file.
QSet<QByteArray> digestsOf(const QString& path)
{
    QSet<QByteArray> digests;
    for (const Picture& p : pictures(path))
        digests.insert(p.digest);
    return digests;
}

const QString saveName = QStringLiteral("1700000000.777777");

// A stereo 16-bit PCM WAV as FFmpeg's muxer writes it (an INFO list before the sound puts the
// sound at byte 78), each sample frame's left and right from sample(n).
bool writePcmWav(const QString& path, double seconds, const std::function<std::pair<int16_t, int16_t>(int)>& sample)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "wav", name.constData()) < 0)
        return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(oc, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    constexpr int rate = 22050;
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st)
        return false;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = rate;
    st->codecpar->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&st->codecpar->ch_layout, 2);
    st->codecpar->bits_per_coded_sample = 16;
    st->codecpar->block_align = 4;
    st->codecpar->bit_rate = int64_t(rate) * 4 * 8;
    st->time_base = AVRational{1, rate};
    if (avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0)
        return false;
    const int total = int(seconds * rate);
    constexpr int chunk = 1024;
    for (int at = 0; at < total; at += chunk) {
        const int n = std::min(chunk, total - at);
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || av_new_packet(pkt, n * 4) < 0)
            return false;
        auto* s = reinterpret_cast<int16_t*>(pkt->data);
        for (int i = 0; i < n; ++i)
            std::tie(s[2 * i], s[2 * i + 1]) = sample(at + i);
        pkt->pts = pkt->dts = at;
        pkt->duration = n;
        const bool ok = av_write_frame(oc, pkt) >= 0;
        av_packet_free(&pkt);
        if (!ok)
            return false;
    }
    return av_write_trailer(oc) >= 0;
}

// A tone on the left, silence on the right.
bool writeLeftToneWav(const QString& path, double seconds)
{
    return writePcmWav(path, seconds, [](int n) {
        return std::pair<int16_t, int16_t>(int16_t(8000 * std::sin(2 * M_PI * 440 * n / 22050.0)), 0);
    });
}

// Something like speech at the given peak: syllables of a voice's harmonics (a pitch that glides),
// each a fifth of a second, with pauses of true silence between them; the right channel a little
// later than the left, as a second microphone hears it.
bool writePhraseWav(const QString& path, double seconds, double peak)
{
    auto voice = [peak](int n) {
        const double t = n / 22050.0;
        const double inSyllable = std::fmod(t, 0.35);
        if (inSyllable >= 0.2)
            return int16_t(0);
        const double envelope = std::sin(M_PI * inSyllable / 0.2);
        const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * pitch * h * t) / h;
        return int16_t(std::lround(peak * envelope * v / 2.5));
    };
    return writePcmWav(path, seconds, [&voice](int n) { return std::pair<int16_t, int16_t>(voice(n), voice(n - 40)); });
}

// The loudness of each channel of the file's first sound stream (16-bit PCM), decoded to its end.
std::vector<double> channelRms(const QString& path)
{
    const QByteArray name = "file:" + QFile::encodeName(path);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0)
        return {};
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(in, [](AVFormatContext* c) { avformat_close_input(&c); });
    avformat_find_stream_info(in, nullptr);
    const int si = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (si < 0 || in->streams[si]->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE)
        return {};
    const int channels = in->streams[si]->codecpar->ch_layout.nb_channels;
    std::vector<double> sums(size_t(channels), 0);
    int64_t frames = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == si) {
            const auto* s = reinterpret_cast<const int16_t*>(pkt->data);
            const int n = pkt->size / (2 * channels);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    sums[size_t(c)] += double(s[i * channels + c]) * s[i * channels + c];
            frames += n;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (double& v : sums)
        v = frames > 0 ? std::sqrt(v / double(frames)) : 0;
    return sums;
}

// Damage made the same way every run.
QByteArray randomAtMiddle(QByteArray b, qsizetype length)
{
    std::mt19937 noise(7);
    const qsizetype from = b.size() / 2;
    for (qsizetype i = from; i < from + length && i < b.size(); ++i)
        b[i] = char(noise() & 0xff);
    return b;
}

QByteArray zeroHead(QByteArray b, qsizetype length)
{
    for (qsizetype i = 0; i < length && i < b.size(); ++i)
        b[i] = 0;
    return b;
}

QByteArray cutAt(QByteArray b, int percent)
{
    b.truncate(b.size() * percent / 100);
    return b;
}

QByteArray randomBytes(QByteArray b)
{
    std::mt19937 noise(11);
    for (char& c : b)
        c = char(noise() & 0xff);
    return b;
}

// A transport stream that lost a stretch of its 188-byte packets (a quarter of them, from an
// eighth on: inside the first of two groups), as a recorder that dropped them or a copy that read
// zeros there leaves it.
enum class Hole { Removed, Zeroed };
constexpr qsizetype tsPacket = 188;
qsizetype holeFrom(qsizetype size)
{
    return size / tsPacket / 8 * tsPacket;
}
qsizetype holeLength(qsizetype size)
{
    return size / tsPacket / 4 * tsPacket;
}
QByteArray packetsLost(QByteArray b, Hole hole)
{
    const qsizetype from = holeFrom(b.size()), length = holeLength(b.size());
    if (hole == Hole::Removed)
        b.remove(from, length);
    else
        b.replace(from, length, QByteArray(length, '\0'));
    return b;
}

// The first key frame at or after a quarter of the fixture's bytes, in the fixture as made.
qsizetype secondKeyFrame(const QString& whole)
{
    return qsizetype(WalkClips::nextKeyFrame(whole, readAll(whole).size() / 4).offset);
}

// A transport stream that lost a stretch of whole 188-byte packets just before its second key
// frame: the stretch ends one packet before the one where the key frame starts.
QByteArray lostBeforeKeyFrame(QByteArray b, const QString& whole, qsizetype length)
{
    const qsizetype end = secondKeyFrame(whole) / tsPacket * tsPacket - tsPacket;
    length = length / tsPacket * tsPacket;
    if (end < length)
        return {};
    b.remove(end - length, length);
    return b;
}

// A transport stream's picture just before its second key frame cut short: the last packet of
// the pictures' stream before the key frame that continues a picture (none starts there) removed.
QByteArray cutBeforeKeyFrame(QByteArray b, const QString& whole)
{
    const qsizetype key = secondKeyFrame(whole) / tsPacket * tsPacket;
    if (key <= 0 || key + 3 > b.size())
        return {};
    auto pid = [&b](qsizetype at) { return ((uchar(b[at + 1]) & 0x1f) << 8) | uchar(b[at + 2]); };
    for (qsizetype at = key - tsPacket; at >= 0; at -= tsPacket) {
        if (pid(at) == pid(key) && !(uchar(b[at + 1]) & 0x40)) {
            b.remove(at, tsPacket);
            return b;
        }
    }
    return {};
}

// A hole that opens inside a PES packet of sound, from the first such packet past the middle on:
// the muxer puts a dozen AAC frames into one, and the demuxer marks every frame of a packet that
// a hole cut short as corrupt, the whole ones before the hole included.
QByteArray holeInsideSoundPes(QByteArray b, qsizetype packets)
{
    for (qsizetype at = b.size() / 2 / tsPacket * tsPacket; at + tsPacket <= b.size(); at += tsPacket) {
        const auto* ts = reinterpret_cast<const unsigned char*>(b.constData() + at);
        const bool unitStart = ts[0] == 0x47 && (ts[1] & 0x40);
        const qsizetype payload = (ts[3] & 0x20) ? 5 + ts[4] : 4;
        if (unitStart && payload + 4 <= tsPacket && ts[payload] == 0 && ts[payload + 1] == 0 && ts[payload + 2] == 1
            && (ts[payload + 3] & 0xe0) == 0xc0) {
            b.remove(at + 2 * tsPacket, packets * tsPacket);
            return b;
        }
    }
    return {};
}

// The slice data of an MP4 clip's first picture past the middle that no other picture refers to
// (an H.264 B-frame of nal_ref_idc 0, NAL lengths of four bytes) zeroed, its NAL headers left
// whole.
QByteArray unusedPictureZeroed(QByteArray b, const QString& whole)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(whole).constData(), nullptr, nullptr) < 0)
        return {};
    AVPacket* pkt = av_packet_alloc();
    int pictures = 0;
    QByteArray damaged;
    while (damaged.isEmpty() && pkt && av_read_frame(fmt, pkt) >= 0) {
        const bool video = fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (video && ++pictures > 25 && pkt->pos > 0 && pkt->size > 40) {
            // The first NAL unit that is a slice: nal_ref_idc 0 makes the picture one to damage.
            for (int at = 0; at + 5 <= pkt->size;) {
                const int length = (pkt->data[at] << 24) | (pkt->data[at + 1] << 16) | (pkt->data[at + 2] << 8) | pkt->data[at + 3];
                const int type = pkt->data[at + 4] & 0x1f;
                if (type == 1 || type == 5) {
                    if ((pkt->data[at + 4] & 0x60) == 0 && length > 24 && at + 4 + length <= pkt->size) {
                        damaged = b;
                        const qsizetype from = qsizetype(pkt->pos) + at + 4 + 8;
                        damaged.replace(from, length - 12, QByteArray(length - 12, '\0'));
                    }
                    break;
                }
                at += 4 + length;
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return damaged;
}

enum class Fixture {
    LongGroupClip,
    LongGroupHevcClip,
    ShortGroupsHevcClip,
    LongGroupMpeg4Clip,
    TransportStreamClip,
    PackedSoundTransportStreamClip,
    HevcTransportStreamClip,
    AvcTransportStreamClip,
    LeftToneWav,
    PhraseWav,
    QuietPhraseWav,
    StereoM4a
};
enum class Sample { None, StereoWav, MonoWav, StereoM4a };
enum class Check {
    Pictures,
    PicturesAfterTheHole, // as Pictures, and the group after the hole is the decoder's, picture for picture
    // As Pictures, and the pictures a player shows from the damaged file before the damage (exactly
    // as the whole file has them) come back unchanged: all but exactLost of them (with B-frames,
    // the pictures that lead the damage in decoding order are encoded again with it).
    ExactPictures,
    // As Pictures, and every picture a player shows exactly from the damaged file (damage only
    // in pictures no other picture refers to) comes back unchanged.
    EveryExactPicture,
    Channels,
    Seconds,
    Nothing
};

struct FidelityCase
{
    const char* name;
    Fixture fixture;
    std::function<QByteArray(QByteArray)> damage;
    Sample sample;
    int code;
    Check check;
    double keptShare = 0; // Check::Seconds: the share of the whole file's sound that must be kept
    int exactLost = 0;    // Check::ExactPictures
};
void PrintTo(const FidelityCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* extension(Fixture f)
{
    switch (f) {
    case Fixture::LongGroupClip:
    case Fixture::LongGroupHevcClip:
    case Fixture::ShortGroupsHevcClip:
    case Fixture::LongGroupMpeg4Clip: return "mp4";
    case Fixture::TransportStreamClip:
    case Fixture::PackedSoundTransportStreamClip:
    case Fixture::HevcTransportStreamClip:
    case Fixture::AvcTransportStreamClip: return "ts";
    case Fixture::LeftToneWav:
    case Fixture::PhraseWav:
    case Fixture::QuietPhraseWav: return "wav";
    case Fixture::StereoM4a: return "m4a";
    }
    return "";
}

// Made once per run: encoding is the slow part. Tiny: a two-second clip of 160 x 120 whose
// pictures form one group (as a phone's long group does: damage there would cost the rest of the
// clip), one second of sound.
QString made(Fixture f)
{
    static QTemporaryDir dir;
    static std::map<Fixture, QString> files;
    QString& path = files[f];
    if (path.isEmpty()) {
        const QString p = dir.filePath(QStringLiteral("%1.%2").arg(int(f)).arg(QLatin1String(extension(f))));
        WalkClips::Spec clip;
        clip.width = 160;
        clip.height = 120;
        clip.seconds = 2;
        clip.keyint = 250;
        clip.indexInFront = true;
        bool ok = false;
        switch (f) {
        case Fixture::LongGroupClip: ok = WalkClips::write(p, clip); break;
        case Fixture::ShortGroupsHevcClip:
            // Groups that refer back past their key frame (the encoder's open groups), so the
            // groups on either side of a damaged one depend on it.
            clip.keyint = 15;
            clip.openGop = true;
            [[fallthrough]];
        case Fixture::LongGroupHevcClip:
            clip.encoder = "libx265";
            clip.preset = "ultrafast";
            ok = WalkClips::write(p, clip);
            break;
        case Fixture::LongGroupMpeg4Clip: {
            Mpeg4Spec mpeg4;
            mpeg4.seconds = 2;
            mpeg4.keyframeInterval = 50;
            mpeg4.indexInFront = true;
            ok = WriteVideo(QFile::encodeName(p).toStdString(), mpeg4);
            break;
        }
        case Fixture::TransportStreamClip: ok = SoundFixtures::writeClipWithSound(p, "mpegts", "aac", 2); break;
        case Fixture::PackedSoundTransportStreamClip:
            ok = SoundFixtures::writeClipWithSound(p, "mpegts", "aac", 2, 700000);
            break;
        case Fixture::HevcTransportStreamClip:
        case Fixture::AvcTransportStreamClip:
            // Four seconds in groups of two, so a hole in the first leaves the second whole.
            clip.seconds = 4;
            clip.keyint = 50;
            clip.muxer = "mpegts";
            if (f == Fixture::HevcTransportStreamClip) {
                clip.encoder = "libx265";
                clip.preset = "ultrafast";
            }
            ok = WalkClips::write(p, clip);
            break;
        case Fixture::LeftToneWav: ok = writeLeftToneWav(p, 1.0); break;
        case Fixture::PhraseWav: ok = writePhraseWav(p, 2.0, 12000); break;
        case Fixture::QuietPhraseWav: ok = writePhraseWav(p, 2.0, 120); break; // 40 dB below
        case Fixture::StereoM4a: ok = SoundFixtures::writeTone(p, "mp4", "aac", 2.0, 44100, 2); break;
        }
        if (ok)
            path = p;
    }
    return path;
}

QString madeSample(Sample s)
{
    static QTemporaryDir dir;
    static std::map<Sample, QString> files;
    QString& path = files[s];
    if (path.isEmpty() && s != Sample::None) {
        const QString p = dir.filePath(QStringLiteral("sample-%1.%2").arg(int(s)).arg(s == Sample::StereoM4a ? "m4a" : "wav"));
        const bool ok = s == Sample::StereoM4a ? SoundFixtures::writeTone(p, "mp4", "aac", 1.0, 44100, 2)
                                               : SoundFixtures::writeTone(p, "wav", "pcm_s16le", 0.5, s == Sample::MonoWav ? 44100 : 22050,
                                                                          s == Sample::MonoWav ? 1 : 2);
        if (ok)
            path = p;
    }
    return path;
}

class RepairFidelityTest : public ::testing::TestWithParam<FidelityCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "save", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
    }
    QString path(const QString& rel) const { return m_root.filePath(rel); }
    QStringList tree() const
    {
        QStringList t = treeOf(m_root.path());
        t.removeIf([](const QString& p) { return p.startsWith("logs/"); });
        return t;
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_P(RepairFidelityTest, KeepsWhatTheDamagedFileYieldsOrLeavesNothing)
{
    const FidelityCase& c = GetParam();
    const QString whole = made(c.fixture);
    ASSERT_FALSE(whole.isEmpty()) << "the fixture could not be made";
    const QString ext = QLatin1String(extension(c.fixture));
    const QString source = path("in/damaged." + ext);
    const QString out = path("save/" + saveName + "Temp." + ext);
    const QByteArray bytes = c.damage(readAll(whole));
    ASSERT_TRUE(writeAll(source, bytes));
    const bool video = ext != QLatin1String("wav") && c.fixture != Fixture::StereoM4a;
    Service service(video ? "VideoRepairService" : "AudioRepairService");
    if (video)
        ASSERT_EQ(service.call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", {"/res", source, path("logs"), path("tmp")}),
                  QJsonArray{0});
    else
        ASSERT_EQ(service.call("initAudioRepairSDKLog:logPath:tempPath:withReply:", {"/res", path("logs"), path("tmp")}), QJsonArray{0});

    QJsonArray reply;
    if (c.sample == Sample::None) {
        reply = service.call(video ? "repairVideo:outPath:withReply:" : "repairAudio:outPath:withReply:", {source, out});
    } else {
        const QString sample = madeSample(c.sample);
        ASSERT_FALSE(sample.isEmpty());
        reply = service.call(video ? "proRepairVideo:samplePath:outPath:withReply:" : "proRepairAudio:samplePath:outPath:withReply:",
                             {source, sample, out});
    }
    EXPECT_EQ(reply, QJsonArray{c.code});
    EXPECT_EQ(readAll(source), bytes);
    QStringList expected{"in/damaged." + ext};
    if (c.code == 0)
        expected.append("save/" + saveName + "Temp." + ext);
    // A refused result is removed: nothing in the save folder, nothing left in the temporary one.
    EXPECT_EQ(tree(), expected);
    if (c.code != 0)
        return;

    const DecodeReport result = decodeAll(out);
    EXPECT_EQ(result.problems, 0) << result.messages.join("\n").toStdString();
    const double seconds = SoundFixtures::soundOf(out).seconds;
    switch (c.check) {
    case Check::Pictures:
    case Check::PicturesAfterTheHole:
    case Check::ExactPictures:
    case Check::EveryExactPicture: {
        // A player's count from the damaged file, concealed pictures included.
        const DecodeReport input = decodeAudioVideo(source);
        // Within 2 %, or one picture on these tiny clips.
        EXPECT_GE(result.videoFrames, std::min(input.videoFrames * 0.98, input.videoFrames - 1.0)) << "of " << input.videoFrames;
        EXPECT_GE(seconds, SoundFixtures::soundOf(source).seconds * 0.98);
        if (c.check == Check::PicturesAfterTheHole) {
            // From the first key frame after the hole on, nothing is encoded again: the result
            // shows exactly the pictures a decoder shows from the damaged file.
            const qsizetype size = readAll(whole).size();
            const WalkClips::KeyFrame key = WalkClips::nextKeyFrame(whole, holeFrom(size) + holeLength(size));
            ASSERT_GE(key.offset, 0);
            QList<QByteArray> decoded, kept;
            const QList<Picture> before = pictures(source), after = pictures(out);
            for (const Picture& p : before) {
                if (p.time >= key.time - 0.001)
                    decoded.append(p.digest);
            }
            for (qsizetype i = std::max<qsizetype>(after.size() - decoded.size(), 0); i < after.size(); ++i)
                kept.append(after[i].digest);
            EXPECT_GE(decoded.size(), 25);
            EXPECT_EQ(kept, decoded);
        }
        if (c.check == Check::ExactPictures) {
            // The pictures shown before the first damaged one, as a player shows them from the
            // damaged file: each exactly as in the whole file, and in the result unchanged.
            const QSet<QByteArray> original = digestsOf(whole), kept = digestsOf(out);
            int exact = 0, lost = 0;
            for (const Picture& p : pictures(source)) {
                if (!original.contains(p.digest))
                    break;
                ++exact;
                lost += kept.contains(p.digest) ? 0 : 1;
            }
            EXPECT_GE(exact, 15);
            EXPECT_LE(lost, c.exactLost) << "of " << exact << " shown exactly from the damaged file before the damage";
        }
        if (c.check == Check::EveryExactPicture) {
            const QSet<QByteArray> original = digestsOf(whole), kept = digestsOf(out);
            int exact = 0, lost = 0;
            for (const Picture& p : pictures(source)) {
                if (original.contains(p.digest)) {
                    ++exact;
                    lost += kept.contains(p.digest) ? 0 : 1;
                }
            }
            EXPECT_GE(exact, 40);
            EXPECT_EQ(lost, 0) << "of " << exact << " shown exactly from the damaged file";
        }
        break;
    }
    case Check::Channels: {
        const std::vector<double> rms = channelRms(out);
        ASSERT_EQ(rms.size(), 2u);
        EXPECT_GT(rms[0], 2000) << "right " << rms[1];
        EXPECT_LT(rms[1], 50) << "left " << rms[0];
        EXPECT_NEAR(seconds, 1.0, 0.01);
        break;
    }
    case Check::Seconds:
        EXPECT_GE(seconds, SoundFixtures::soundOf(whole).seconds * c.keptShare);
        break;
    case Check::Nothing:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, RepairFidelityTest,
    ::testing::Values(
        FidelityCase{"clip_healthy", Fixture::LongGroupClip, [](QByteArray b) { return b; }, Sample::None, 0, Check::Pictures},
        FidelityCase{"clip_random_bytes_mid_group", Fixture::LongGroupClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 1024); }, Sample::None, 0, Check::Pictures},
        FidelityCase{"hevc_clip_random_bytes_mid_group", Fixture::LongGroupHevcClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 1024); }, Sample::None, 0, Check::Pictures},
        FidelityCase{"hevc_clip_random_bytes_in_a_middle_group", Fixture::ShortGroupsHevcClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 512); }, Sample::None, 0, Check::Pictures},
        // A camcorder's transport stream: pictures framed by start codes, groups of ten.
        FidelityCase{"ts_clip_random_bytes_mid_group", Fixture::TransportStreamClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 3000); }, Sample::None, 0, Check::Pictures},
        // The sound frames before the hole are kept: a player plays them.
        FidelityCase{"ts_clip_hole_inside_a_sound_pes", Fixture::PackedSoundTransportStreamClip,
                     [](QByteArray b) { return holeInsideSoundPes(std::move(b), 6); }, Sample::None, 0, Check::Pictures},
        // MPEG-4 Part 2 groups are not carried over: cutting the group would lose half the clip,
        // so the result is refused.
        FidelityCase{"mpeg4_clip_random_bytes_mid_group", Fixture::LongGroupMpeg4Clip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 512); }, Sample::None, -2, Check::Nothing},
        // The same hole in H.265 and in H.264: the damaged group is carried over as a decoder
        // shows it, the group after it kept as it is.
        FidelityCase{"hevc_ts_packets_removed", Fixture::HevcTransportStreamClip,
                     [](QByteArray b) { return packetsLost(std::move(b), Hole::Removed); }, Sample::None, 0,
                     Check::PicturesAfterTheHole},
        FidelityCase{"hevc_ts_packets_zeroed", Fixture::HevcTransportStreamClip,
                     [](QByteArray b) { return packetsLost(std::move(b), Hole::Zeroed); }, Sample::None, 0,
                     Check::PicturesAfterTheHole},
        FidelityCase{"avc_ts_packets_removed", Fixture::AvcTransportStreamClip,
                     [](QByteArray b) { return packetsLost(std::move(b), Hole::Removed); }, Sample::None, 0,
                     Check::PicturesAfterTheHole},
        // The pictures before the damage come back as they were, not encoded again.
        FidelityCase{"clip_random_bytes_mid_group_exact", Fixture::LongGroupClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 1024); }, Sample::None, 0,
                     Check::ExactPictures, 0, 4},
        FidelityCase{"hevc_clip_random_bytes_mid_group_exact", Fixture::LongGroupHevcClip,
                     [](QByteArray b) { return randomAtMiddle(std::move(b), 1024); }, Sample::None, 0,
                     Check::ExactPictures, 0, 4},
        // Damage only in a B-frame no other picture refers to: that picture is left out, every
        // other one kept as it is (none encoded again).
        FidelityCase{"clip_unused_picture_damaged", Fixture::LongGroupClip,
                     [](QByteArray b) { return unusedPictureZeroed(std::move(b), made(Fixture::LongGroupClip)); },
                     Sample::None, 0, Check::EveryExactPicture},
        // A hole just before a key frame: the whole pictures before it are kept (the demuxer marks
        // the one before the picture cut short), none encoded again.
        FidelityCase{"avc_ts_packets_removed_before_a_key_frame", Fixture::AvcTransportStreamClip,
                     [](QByteArray b) { return lostBeforeKeyFrame(std::move(b), made(Fixture::AvcTransportStreamClip), 1500); },
                     Sample::None, 0, Check::ExactPictures},
        FidelityCase{"hevc_ts_packets_removed_before_a_key_frame", Fixture::HevcTransportStreamClip,
                     [](QByteArray b) { return cutBeforeKeyFrame(std::move(b), made(Fixture::HevcTransportStreamClip)); },
                     Sample::None, 0, Check::ExactPictures},
        FidelityCase{"wav_healthy", Fixture::LeftToneWav, [](QByteArray b) { return b; }, Sample::StereoWav, 0, Check::Channels},
        FidelityCase{"wav_header_zeroed", Fixture::LeftToneWav, [](QByteArray b) { return zeroHead(std::move(b), 44); },
                     Sample::StereoWav, 0, Check::Channels},
        // Its own format survives a lost RIFF header, and wins over a mono sample's.
        FidelityCase{"wav_riff_header_zeroed_mono_sample", Fixture::LeftToneWav,
                     [](QByteArray b) { return zeroHead(std::move(b), 12); }, Sample::MonoWav, 0, Check::Channels},
        // Sound data under a sample's format must be sound: zeros are silence made of nothing,
        // random bytes are noise.
        FidelityCase{"wav_all_zeros", Fixture::LeftToneWav, [](QByteArray b) { return QByteArray(b.size(), '\0'); },
                     Sample::StereoWav, -2, Check::Nothing},
        FidelityCase{"wav_random_bytes", Fixture::LeftToneWav, [](QByteArray b) { return randomBytes(std::move(b)); },
                     Sample::StereoWav, -2, Check::Nothing},
        FidelityCase{"wav_one_byte_over_and_over", Fixture::LeftToneWav,
                     [](QByteArray b) { return QByteArray(b.size(), '\x55'); }, Sample::StereoWav, -2, Check::Nothing},
        // Speech with pauses of true silence, loud or quiet, is sound however it was damaged.
        FidelityCase{"phrase_wav_header_zeroed", Fixture::PhraseWav, [](QByteArray b) { return zeroHead(std::move(b), 44); },
                     Sample::StereoWav, 0, Check::Seconds, 0.99},
        FidelityCase{"quiet_phrase_wav_header_zeroed", Fixture::QuietPhraseWav,
                     [](QByteArray b) { return zeroHead(std::move(b), 44); }, Sample::StereoWav, 0, Check::Seconds, 0.99},
        FidelityCase{"phrase_wav_header_zeroed_cut_60", Fixture::PhraseWav,
                     [](QByteArray b) { return cutAt(zeroHead(std::move(b), 44), 60); }, Sample::StereoWav, 0, Check::Seconds, 0.58},
        FidelityCase{"m4a_healthy", Fixture::StereoM4a, [](QByteArray b) { return b; }, Sample::StereoM4a, 0, Check::Seconds, 0.98},
        // The frames before the cut: 70 % of the bytes hold a little under 70 % of the sound.
        FidelityCase{"m4a_cut_70", Fixture::StereoM4a, [](QByteArray b) { return cutAt(std::move(b), 70); },
                     Sample::StereoM4a, 0, Check::Seconds, 0.68},
        FidelityCase{"m4a_cut_70_wav_sample", Fixture::StereoM4a, [](QByteArray b) { return cutAt(std::move(b), 70); },
                     Sample::StereoWav, -4, Check::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });
