// The search for sound frames between the pictures of a file whose container is lost: shared out
// among threads, it keeps exactly the frames the search on one thread keeps, and tells each range
// done with once, from the share that searched it, in file order.
#include "AudioFrameScan.h"
#include "MediaFixtures.h"
#include "MediaIO.h"
#include "SpanReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Runs of AAC frames with other bytes between them, as an interleaved file stores its sound
// between the pictures; the ranges the search is given: each run, some with other bytes after
// them, and some stretches of other bytes alone.
struct Interleaved
{
    QByteArray bytes;
    std::vector<AudioFrameScan::Range> ranges;
    AVCodecParameters* sound = nullptr;
    ~Interleaved() { avcodec_parameters_free(&sound); }
};

bool interleave(const QString& m4a, Interleaved* out)
{
    MediaIO::FileSource source(m4a);
    if (!source.isOpen() || source.streamCount() < 1)
        return false;
    int stream = -1;
    for (int i = 0; i < source.streamCount(); ++i) {
        if (source.parameters(i)->codec_id == AV_CODEC_ID_AAC)
            stream = i;
    }
    if (stream < 0)
        return false;
    out->sound = avcodec_parameters_alloc();
    avcodec_parameters_copy(out->sound, source.parameters(stream));
    std::vector<QByteArray> frames;
    MediaIO::PacketPtr pkt(av_packet_alloc());
    while (source.next(pkt.get()) >= 0) {
        if (pkt->stream_index == stream)
            frames.emplace_back(reinterpret_cast<const char*>(pkt->data), pkt->size);
        av_packet_unref(pkt.get());
    }
    std::mt19937 random(7);
    auto other = [&](int length) {
        QByteArray b(length, '\0');
        for (char& c : b)
            c = char(random() & 0xff);
        return b;
    };
    size_t next = 0;
    while (next < frames.size()) {
        const auto begin = uint64_t(out->bytes.size());
        const size_t run = 1 + random() % 6;
        for (size_t k = 0; k < run && next < frames.size(); ++k)
            out->bytes += frames[next++];
        const auto end = uint64_t(out->bytes.size());
        const QByteArray gap = other(20 + int(random() % 300));
        out->bytes += gap;
        switch (random() % 4) {
        case 0: // the run with the bytes after it
            out->ranges.push_back({begin, uint64_t(out->bytes.size())});
            break;
        case 1: // the run, then the bytes after it on their own
            out->ranges.push_back({begin, end});
            out->ranges.push_back({end, uint64_t(out->bytes.size())});
            break;
        default:
            out->ranges.push_back({begin, end});
        }
    }
    return !out->ranges.empty();
}

TEST(AudioFrameScanTest, SharedOutAmongThreadsKeepsWhatOneThreadKeeps)
{
    QTemporaryDir dir;
    const QString m4a = dir.filePath(QStringLiteral("sound.m4a"));
    ASSERT_TRUE(MediaFixtures::writeM4a(m4a, 6.0, {}));
    Interleaved file;
    ASSERT_TRUE(interleave(m4a, &file));
    const SpanReader bytes(reinterpret_cast<const uint8_t*>(file.bytes.constData()), uint64_t(file.bytes.size()));

    const std::vector<AudioFrameScan::Frame> alone = AudioFrameScan::find(bytes, file.ranges, file.sound);
    ASSERT_GT(alone.size(), 100u);

    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        std::mutex told;
        std::map<unsigned, std::vector<uint64_t>> starts; // per share, the ranges told of
        const std::vector<AudioFrameScan::Frame> shared = AudioFrameScan::findSideBySide(
            bytes, file.ranges, file.sound, threads,
            [&](unsigned share, const AudioFrameScan::Range& r) {
                const std::lock_guard lock(told);
                starts[share].push_back(r.begin);
            },
            1024);
        ASSERT_EQ(shared.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            ASSERT_EQ(shared[i].offset, alone[i].offset) << i;
            ASSERT_EQ(shared[i].size, alone[i].size) << i;
            ASSERT_EQ(shared[i].samples, alone[i].samples) << i;
        }
        // Every range told of once, by a share below the thread count, each share's in file order.
        std::vector<uint64_t> all;
        EXPECT_LE(starts.size(), size_t(threads));
        EXPECT_EQ(starts.size() > 1, threads > 1);
        for (const auto& [share, begins] : starts) {
            EXPECT_LT(share, threads);
            EXPECT_TRUE(std::is_sorted(begins.begin(), begins.end()));
            all.insert(all.end(), begins.begin(), begins.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<uint64_t> expected;
        for (const AudioFrameScan::Range& r : file.ranges)
            expected.push_back(r.begin);
        EXPECT_EQ(all, expected);
    }
}

} // namespace
