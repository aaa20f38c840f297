// The audio service's repairs, driven over its wire format on sound files made here.
#include "MediaService.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace MediaFixtures;

namespace {

// The service writes to the exact path it is given, so the tests build it here: outPath("wav")
// becomes save/1700000000.654321Temp.wav under the test's own root.
const QString saveName = QStringLiteral("1700000000.654321");

// Each test gets a new fixture, so the folders, the service and the output names are not shared.
// That lets every test use the same saveName although an existing out path is refused.
class AudioServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no repair runs without
        // its folders or on a service whose set-up call failed.
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "save", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
        m_service = std::make_unique<Service>("AudioRepairService");
        ASSERT_EQ(m_service->call("initAudioRepairSDKLog:logPath:tempPath:withReply:", {"/res", path("logs"), path("tmp")}), QJsonArray{0});
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }
    QString outPath(const QString& ext) const { return path("save/" + saveName + "Temp." + ext); }
    // The files under the root, without the logs, whose names and number the tests don't fix.
    // Files in tmp stay in the list, so a comparison with the exact expected tree also fails when
    // a repair leaves a temporary file behind.
    QStringList tree() const
    {
        QStringList t = treeOf(m_root.path());
        t.removeIf([](const QString& p) { return p.startsWith("logs/"); });
        return t;
    }

    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

} // namespace

TEST_F(AudioServiceTest, CutAacKeepsEveryWholeFrame)
{
    ASSERT_TRUE(writeAdts(path("in/voice.aac")));
    QByteArray bytes = readAll(path("in/voice.aac"));
    // 10000 bytes would become 7003: seven tenths, and three more to move off a round position.
    bytes.truncate(bytes.size() * 7 / 10 + 3); // mid-frame
    ASSERT_TRUE(writeAll(path("in/voice.aac"), bytes));

    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/voice.aac"), outPath("aac")}), QJsonArray{0});
    const DecodeReport r = decodeAll(outPath("aac"));
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    // A clean decode alone would also pass for an output holding next to nothing. The lower bound
    // on frames makes sure most of the work was not simply dropped.
    EXPECT_GT(r.audioFrames, 50);
    EXPECT_EQ(readAll(path("in/voice.aac")), bytes);
    EXPECT_EQ(tree(), (QStringList{"in/voice.aac", "save/" + saveName + "Temp.aac"}));
}

TEST_F(AudioServiceTest, NothingAudibleIsRefusedAndWritesNothing)
{
    ASSERT_TRUE(writeAll(path("in/notes.txt"), "Dear diary, the holiday was lovely.\n"));
    // The quick repair answers -1 both for a file without sound and for one that doesn't exist.
    // The advanced repair answers -4 when the text file is its source and its sample as well.
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/notes.txt"), outPath("txt")}), QJsonArray{-1});
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/missing.mp3"), outPath("mp3")}), QJsonArray{-1});
    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:", {path("in/notes.txt"), path("in/notes.txt"), outPath("txt")}), QJsonArray{-4});
    // Three refused calls, and still the text file is alone in the tree: neither an empty output
    // nor a temporary file may remain.
    EXPECT_EQ(tree(), QStringList{"in/notes.txt"});
}

TEST_F(AudioServiceTest, HeaderlessWavTakesTheSamplesFormat)
{
    ASSERT_TRUE(writeWav(path("in/sample.wav"), 1, false));
    ASSERT_TRUE(writeWav(path("in/lost.wav"), 2, true));
    QByteArray bytes = readAll(path("in/lost.wav"));
    // The explicit length 3 appends exactly these bytes. They must stay fewer than one sample
    // frame of the sample's format, or part of them would count as sound and the size expected
    // below would no longer hold.
    bytes.append("\x01\x02\x03", 3); // not a whole sample frame
    ASSERT_TRUE(writeAll(path("in/lost.wav"), bytes));

    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:",
                              {path("in/lost.wav"), path("in/sample.wav"), outPath("wav")}),
              QJsonArray{0});
    const QByteArray out = readAll(outPath("wav"));
    // Both sides cover bytes 12 to 43 of the header. The first 24 of them, the format chunk, must
    // equal the sample's. The last eight, the data chunk's name and length, are spliced in from
    // the output itself, because the length belongs to this file and not to the sample; they are
    // therefore not compared here.
    EXPECT_EQ(out.left(44).mid(12), readAll(path("in/sample.wav")).left(44).mid(12).left(24) + out.mid(36, 8));
    // A 44-byte header, then all the source's bytes but the incomplete frame: a source of 1003
    // bytes gives 1044.
    EXPECT_EQ(out.size(), 44 + bytes.size() - 3);
    const DecodeReport r = decodeAll(outPath("wav"));
    EXPECT_EQ(r.problems, 0);
    EXPECT_GT(r.audioFrames, 0);
    EXPECT_EQ(readAll(path("in/lost.wav")), bytes);

    // Written once: a second repair to the same name is refused, the first output kept.
    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:",
                              {path("in/lost.wav"), path("in/sample.wav"), outPath("wav")}),
              QJsonArray{-3});
    EXPECT_EQ(readAll(outPath("wav")), out);
}

namespace {

// Sound whose codec the out path's container does not carry (a file named .m4a holding MP3,
// a .wav holding AAC...) is re-encoded to one it does.
struct ReencodeCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* muxer;   // what the source really is
    const char* encoder;
    int sampleRate;
    int channels;
    const char* extension; // of the source's name, and so of the out path
    const char* written;   // codec of the repaired file
    bool deepSamples = false; // 24-bit source
};

// GoogleTest finds this when it prints a parameter, also inside the tuple of a combined case.
// Without it a failure would show the struct as raw bytes.
std::ostream& operator<<(std::ostream& os, const ReencodeCase& c)
{
    return os << c.name;
}

// Each row is run with all three kinds of damage, so these ten rows make thirty tests. The 24-bit
// row expects pcm_s24le where the other FLAC row expects pcm_s16le: the depth of the samples has
// to survive the change of codec.
const ReencodeCase reencodeCases[] = {
    {"mp3_into_m4a", "mp3", "libmp3lame", 44100, 2, "m4a", "aac"},
    {"pcm_wav_into_m4a", "wav", "pcm_s16le", 22050, 2, "m4a", "aac"},
    {"opus_into_m4a", "ogg", "libopus", 48000, 2, "m4a", "aac"},
    {"vorbis_into_m4a", "ogg", "libvorbis", 44100, 1, "m4a", "aac"},
    {"aac_into_wav", "adts", "aac", 44100, 2, "wav", "pcm_s16le"},
    {"flac_into_wav", "flac", "flac", 44100, 2, "wav", "pcm_s16le"},
    {"flac_24_bit_into_wav", "flac", "flac", 48000, 2, "wav", "pcm_s24le", true},
    {"aac_into_mp3", "adts", "aac", 44100, 1, "mp3", "mp3"},
    {"mp3_into_ogg", "mp3", "libmp3lame", 44100, 2, "ogg", "vorbis"},
    // Kept as it is: WAV has long carried MP3.
    {"mp3_stays_in_wav", "mp3", "libmp3lame", 44100, 2, "wav", "mp3"},
};

// Cut shortens the file; Garbled overwrites a stretch in place and leaves the size as it was.
enum class SoundDamage { None, Cut, Garbled };

// AudioServiceTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class AudioReencodeTest : public AudioServiceTest, public ::testing::WithParamInterface<std::tuple<ReencodeCase, SoundDamage>>
{
};

} // namespace

TEST_P(AudioReencodeTest, WritesACodecTheContainerCarries)
{
    const auto& [c, damage] = GetParam();
    constexpr double seconds = 3.0;
    const QString source = path(QStringLiteral("in/sound.") + c.extension);
    // The muxer decides the contents and the extension just the name, so a row can put an MP3
    // stream in sound.m4a. The out path takes the same extension, which is what asks for another
    // codec.
    ASSERT_TRUE(SoundFixtures::writeTone(source, c.muxer, c.encoder, seconds, c.sampleRate, c.channels, c.deepSamples));
    QByteArray bytes = readAll(source);
    if (damage == SoundDamage::Cut)
        bytes.truncate(bytes.size() * 6 / 10 + 7); // mid-packet
    if (damage == SoundDamage::Garbled) {
        // Overwrites the stretch from 40 % to 45 %: bytes 40000 to 44999 of 100000. The values
        // depend on the position alone, so each run has the same damage, and as 37 is odd, any 256
        // neighbouring bytes take 256 different values.
        for (qsizetype i = bytes.size() * 4 / 10; i < bytes.size() * 45 / 100; ++i)
            bytes[i] = char(i * 37 + 11);
    }
    ASSERT_TRUE(writeAll(source, bytes));
    // Measured after the damage: the repair is held to what the damaged file still gives, not to
    // the three seconds first written.
    const SoundFixtures::Sound before = SoundFixtures::soundOf(source);
    // An Ogg page cut short or garbled is lost whole: a second of this sound.
    ASSERT_GT(before.seconds, damage == SoundDamage::None ? 2.9 : 0.8);

    const QString out = outPath(c.extension);
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {source, out}), QJsonArray{0});
    const DecodeReport r = decodeAll(out);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    const SoundFixtures::Sound after = SoundFixtures::soundOf(out);
    EXPECT_EQ(after.codec, QString::fromLatin1(c.written));
    EXPECT_EQ(after.streams, 1);
    EXPECT_EQ(after.channels, c.channels);
    // With 2.8 s before, a garbled source may give anything from just over 2.38 s to just under
    // 2.9 s.
    if (damage == SoundDamage::Garbled) {
        // What fails to decode is left out, the rest closes up.
        EXPECT_GT(after.seconds, 0.85 * before.seconds);
        EXPECT_LT(after.seconds, before.seconds + 0.1);
    } else {
        // Not exact, because lossy codecs work in whole frames: one AAC frame is 1024 samples,
        // about 23 ms at 44100 Hz.
        EXPECT_NEAR(after.seconds, before.seconds, 0.1);
    }
    EXPECT_EQ(readAll(source), bytes);
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("in/sound.") + c.extension, "save/" + saveName + "Temp." + c.extension}));

    // Written once: the same out path again leaves the first result alone.
    const QByteArray first = readAll(out);
    // Code -3 means the out path is taken. The bytes are read before this call, so the comparison
    // after it shows a refused repair didn't touch them.
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {source, out}), QJsonArray{-3});
    EXPECT_EQ(readAll(out), first);
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioReencodeTest,
                         ::testing::Combine(::testing::ValuesIn(reencodeCases),
                                            ::testing::Values(SoundDamage::None, SoundDamage::Cut, SoundDamage::Garbled)),
                         [](const auto& info) {
                             // GoogleTest needs unique names, and each row occurs three times. The
                             // aac_into_wav row gives aac_into_wav, aac_into_wav_cut and
                             // aac_into_wav_garbled.
                             const SoundDamage damage = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name)
                                 + (damage == SoundDamage::Cut ? "_cut" : damage == SoundDamage::Garbled ? "_garbled" : "");
                         });

TEST_F(AudioServiceTest, ManyChannelsIntoAPlanarCodecThatCannotBeReadBackAreRefused)
{
    // More channels than a frame's inline pointers hold, into a codec that stores each channel
    // apart. FFmpeg 5.1 cannot read such a WavPack file back (no layout for twelve channels): a
    // result that cannot be checked is not handed over.
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/twelve.wav"), "wav", "pcm_s16le", 1.0, 44100, 12));
    const QByteArray before = readAll(path("in/twelve.wav"));

    // Code -2 sets this apart from -1, which the tests expect where there is no sound to read or
    // no encoder for the container.
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/twelve.wav"), outPath("wv")}), QJsonArray{-2});
    EXPECT_FALSE(QFileInfo::exists(outPath("wv")));
    EXPECT_EQ(readAll(path("in/twelve.wav")), before);
}

TEST_F(AudioServiceTest, SoundChangingRateAndChannelsMidwayKeepsItsLength)
{
    // Two MP3 files joined end to end, as a recorder that changed its settings writes them.
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/first.mp3"), "mp3", "libmp3lame", 1.5, 44100, 2));
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/second.mp3"), "mp3", "libmp3lame", 1.5, 22050, 1));
    // Joining the bytes is enough to make a playable stream, as each MP3 frame has its own header
    // with its rate and channels.
    const QByteArray joined = readAll(path("in/first.mp3")) + readAll(path("in/second.mp3"));
    ASSERT_TRUE(writeAll(path("in/joined.m4a"), joined));

    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/joined.m4a"), outPath("m4a")}), QJsonArray{0});
    const DecodeReport r = decodeAll(outPath("m4a"));
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    const SoundFixtures::Sound after = SoundFixtures::soundOf(outPath("m4a"));
    EXPECT_EQ(after.codec, QStringLiteral("aac"));
    // The first part sets the output's rate and channels; the second has to be converted to them.
    EXPECT_EQ(after.sampleRate, 44100);
    EXPECT_EQ(after.channels, 2);
    // 1.5 s and 1.5 s. If the second part's 33075 samples were written at 44100 Hz without
    // resampling, they would last 0.75 s and the whole 2.25 s, far outside the tolerance.
    EXPECT_NEAR(after.seconds, 3.0, 0.15);
    EXPECT_EQ(readAll(path("in/joined.m4a")), joined);
}

TEST_F(AudioServiceTest, AdvancedRepairOfAFileThatOpensReencodesLikeQuick)
{
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/voice.m4a"), "mp3", "libmp3lame", 2, 44100, 1));
    // The sample lasts one second and the source two, so the length checked at the end can come
    // from the source alone.
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/sample.m4a"), "ipod", "aac", 1, 44100, 1));
    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:", {path("in/voice.m4a"), path("in/sample.m4a"), outPath("m4a")}),
              QJsonArray{0});
    EXPECT_EQ(decodeAll(outPath("m4a")).problems, 0);
    const SoundFixtures::Sound after = SoundFixtures::soundOf(outPath("m4a"));
    EXPECT_EQ(after.codec, QStringLiteral("aac"));
    EXPECT_NEAR(after.seconds, 2.0, 0.1);
}

TEST_F(AudioServiceTest, ContainerNoEncoderFitsIsRefusedAndWritesNothing)
{
    // AMR takes AMR alone, and FFmpeg has no AMR encoder of its own.
    if (avcodec_find_encoder(AV_CODEC_ID_AMR_NB))
        GTEST_SKIP() << "this FFmpeg encodes AMR";
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/memo.amr"), "mp3", "libmp3lame", 1, 44100, 1));
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/memo.amr"), outPath("amr")}), QJsonArray{-1});
    EXPECT_EQ(tree(), QStringList{"in/memo.amr"});
}

TEST_F(AudioServiceTest, AacStaysAsItIsInM4a)
{
    ASSERT_TRUE(SoundFixtures::writeTone(path("in/talk.m4a"), "ipod", "aac", 2, 44100, 2));
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/talk.m4a"), outPath("m4a")}), QJsonArray{0});
    EXPECT_EQ(decodeAll(outPath("m4a")).problems, 0);
    const SoundFixtures::Sound before = SoundFixtures::soundOf(path("in/talk.m4a"));
    const SoundFixtures::Sound after = SoundFixtures::soundOf(outPath("m4a"));
    EXPECT_EQ(after.codec, QStringLiteral("aac"));
    // Tighter than for re-encoded sound: room for one AAC frame of about 23 ms, but not for two.
    EXPECT_NEAR(after.seconds, before.seconds, 0.03);
}

namespace {

struct StreamsCase
{
    const char* name;
    const char* extension;
    int streams; // in the repaired file
    const char* written;
};

std::ostream& operator<<(std::ostream& os, const StreamsCase& c)
{
    return os << c.name;
}

// Takes its parameter the same way as AudioReencodeTest, to keep the one Test base.
class AudioStreamsTest : public AudioServiceTest, public ::testing::WithParamInterface<StreamsCase>
{
};

} // namespace

// Two sound tracks (MP3 and Vorbis) in a file named for a container that carries neither.
TEST_P(AudioStreamsTest, EveryTrackTheContainerHoldsIsKept)
{
    const StreamsCase& c = GetParam();
    const QString source = path(QStringLiteral("in/tracks.") + c.extension);
    ASSERT_TRUE(SoundFixtures::writeTones(source, "matroska", {"libmp3lame", "libvorbis"}, 2));
    // Without this check, a source that had lost a track on writing would still pass the WAV case,
    // which expects one stream.
    ASSERT_EQ(SoundFixtures::soundOf(source).streams, 2);
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {source, outPath(c.extension)}), QJsonArray{0});
    EXPECT_EQ(decodeAll(outPath(c.extension)).problems, 0);
    const SoundFixtures::Sound after = SoundFixtures::soundOf(outPath(c.extension));
    EXPECT_EQ(after.streams, c.streams);
    EXPECT_EQ(after.codec, QString::fromLatin1(c.written));
    EXPECT_NEAR(after.seconds, 2.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Containers, AudioStreamsTest,
                         ::testing::Values(StreamsCase{"m4a_takes_both", "m4a", 2, "aac"},
                                           StreamsCase{"wav_takes_the_first", "wav", 1, "pcm_s16le"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Tags and stated length after a repair: what survived the damage is kept, and a header that
// gives the length says what is kept.
struct TagCase
{
    const char* name;
    const char* muxer;
    const char* encoder;
    const char* extension;
    // The share of the bytes that is kept, not the share removed: 60 leaves 60000 of 100000. Zero
    // skips the cut.
    int cutPercent; // 0: healthy
    // Names and values in turn: {"id3v2_version", "3", "write_id3v1", "1"} sets two options. The
    // default lets a row leave them out.
    QStringList muxerOptions = {};
};

std::ostream& operator<<(std::ostream& os, const TagCase& c)
{
    return os << c.name;
}

class AudioTagsTest : public AudioServiceTest, public ::testing::WithParamInterface<TagCase>
{
};

// FLAC's STREAMINFO (after "fLaC" and its block header): the stated sample frames and the checksum.
struct FlacInfo
{
    // Stays -1 when the file is no FLAC or too short, a count no real length can match, so the
    // comparison in the test then fails.
    qint64 samples = -1;
    QByteArray md5;
};
FlacInfo flacInfo(const QByteArray& file)
{
    FlacInfo info;
    // 42 bytes are the marker (4), the block header (4) and STREAMINFO (34), so the reads below
    // stay inside the file.
    if (file.size() < 42 || !file.startsWith("fLaC"))
        return info;
    const auto* b = reinterpret_cast<const uchar*>(file.constData()) + 8;
    // The count has 36 bits: the low half of byte 13, then bytes 14 to 17, highest first. Five
    // seconds at 44100 Hz are 220500 frames, stored as 03 5D 54 in the last three. The casts come
    // before the shifts because a shift by 32 doesn't fit an int.
    info.samples = qint64(b[13] & 0x0f) << 32 | qint64(b[14]) << 24 | qint64(b[15]) << 16 | qint64(b[16]) << 8 | b[17];
    info.md5 = file.mid(26, 16);
    return info;
}

} // namespace

TEST_P(AudioTagsTest, KeepsTheTagsAndStatesTheLengthKept)
{
    const TagCase& c = GetParam();
    constexpr int rate = 44100;
    const QString source = path(QStringLiteral("in/song.") + c.extension);
    ASSERT_TRUE(SoundFixtures::writeTone(source, c.muxer, c.encoder, 5.0, rate, 2, false,
                                         {"title", "Holiday at the lake", "artist", "Anna"}, c.muxerOptions));
    const QByteArray whole = readAll(source);
    QByteArray bytes = whole;
    if (c.cutPercent > 0)
        bytes.truncate(bytes.size() * c.cutPercent / 100);
    ASSERT_TRUE(writeAll(source, bytes));
    const SoundFixtures::Sound before = SoundFixtures::soundOf(source);

    const QString out = outPath(c.extension);
    ASSERT_EQ(m_service->call("repairAudio:outPath:withReply:", {source, out}), QJsonArray{0});
    const QMap<QString, QString> tags = SoundFixtures::tagsOf(out);
    EXPECT_EQ(tags.value("title"), QStringLiteral("Holiday at the lake"));
    EXPECT_EQ(tags.value("artist"), QStringLiteral("Anna"));
    const SoundFixtures::Sound after = SoundFixtures::soundOf(out);
    EXPECT_NEAR(after.seconds, before.seconds, 0.1);
    if (QByteArray(c.muxer) == "flac") {
        const FlacInfo info = flacInfo(readAll(out));
        // Rounded, since seconds times rate can fall a hair below the whole number, and truncating
        // would then lose one sample frame.
        EXPECT_EQ(info.samples, std::llround(after.seconds * rate));
        // The checksum of the whole recording is no longer the sound's: none is stated instead.
        EXPECT_EQ(info.md5, c.cutPercent > 0 ? QByteArray(16, '\0') : flacInfo(whole).md5);
    }
    // Both conditions are needed: the mp3_named_m4a row has an MP3 source too, but its output is
    // an M4A file without this layout.
    if (QByteArray(c.muxer) == "mp3" && QByteArray(c.extension) == "mp3") {
        // An MP3 keeps its ID3 layout: the ID3v2 version it had, and an ID3v1 tag at its end
        // where one survived.
        const QByteArray repaired = readAll(out);
        // "ID3" and the major version byte: 3 for a tag written with id3v2_version 3.
        EXPECT_EQ(repaired.left(4), bytes.left(4));
        // An ID3v1 tag is always the last 128 bytes and starts with "TAG". Cutting the file to 60
        // % removes it, and then the repaired file must not have one either.
        const auto endsInId3v1 = [](const QByteArray& f) { return f.size() >= 128 && f.mid(f.size() - 128, 3) == "TAG"; };
        EXPECT_EQ(endsInId3v1(repaired), endsInId3v1(bytes));
    }
    EXPECT_EQ(readAll(source), bytes);
}

INSTANTIATE_TEST_SUITE_P(Recordings, AudioTagsTest,
                         ::testing::Values(TagCase{"mp3_healthy", "mp3", "libmp3lame", "mp3", 0},
                                           TagCase{"mp3_cut_60", "mp3", "libmp3lame", "mp3", 60},
                                           TagCase{"mp3_id3v23_and_v1_healthy", "mp3", "libmp3lame", "mp3", 0,
                                                   {"id3v2_version", "3", "write_id3v1", "1"}},
                                           TagCase{"mp3_id3v23_and_v1_cut_60", "mp3", "libmp3lame", "mp3", 60,
                                                   {"id3v2_version", "3", "write_id3v1", "1"}},
                                           TagCase{"flac_healthy", "flac", "flac", "flac", 0},
                                           TagCase{"flac_cut_60", "flac", "flac", "flac", 60},
                                           TagCase{"ogg_vorbis_cut_60", "ogg", "libvorbis", "ogg", 60},
                                           TagCase{"m4a_healthy", "ipod", "aac", "m4a", 0},
                                           // Re-encoded: the tags go with the sound.
                                           TagCase{"mp3_named_m4a", "mp3", "libmp3lame", "m4a", 0}),
                         [](const auto& info) { return std::string(info.param.name); });
