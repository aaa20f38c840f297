#include "VideoRepair.h"

#include "MediaIO.h"
#include "MediaInput.h"
#include "NalWalkSource.h"

#include <QDebug>
#include <QFile>

#include <future>
#include <memory>

#include <malloc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace VideoRepair {

namespace {

// What a player gets from the damaged file is what the result must keep. It is measured on a
// thread of its own while the checked write decodes the file in order on the job's thread; the
// check waits for it.
MediaIO::Verify verifyAgainstSource(const QString& source)
{
    auto floor = std::make_shared<std::future<MediaIO::Yield>>(
        std::async(std::launch::async, [source] { return MediaIO::measure(source); }));
    return [floor](const QString& partial, const MediaIO::CheckedPictures& checked) {
        return MediaIO::verifyAgainst(floor->get())(partial, checked);
    };
}

// How many index records the spool gathers before each write. Tests make it a few, so that a
// short clip crosses many writes as a long recording does.
size_t spoolRecords()
{
    bool ok = false;
    const int records = qEnvironmentVariableIntValue("MENDQUILL_INDEX_SPOOL_RECORDS", &ok);
    return ok && records > 0 ? size_t(records) : 4096;
}

} // namespace

int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder)
{
    if (!MediaIO::isReadableRegularFile(source))
        return MediaIO::Unreadable;
    MediaIO::WriteOptions options;
    options.verify = verifyAgainstSource(source);
    options.carryDamagedGroups = true;
    QString written;
    const int code = MediaIO::repairFile(source, outPath, temporaryFolder, options, &written);
    qInfo().noquote() << "repairVideo" << code << written;
    return code;
}

int advancedRepair(const QString& source, const QString& sample, const QString& outPath,
                   const QString& temporaryFolder)
{
    // Every check thread copies pictures into buffers of hundreds of kilobytes, and each group's
    // decoder makes its own tables. With the allocator's moving threshold the largest of them come
    // from the threads' heaps once the first is freed, and the heaps keep growing the longer the
    // file; a fixed threshold hands each back at once. It sits just above a 720p decoder's motion
    // tables (two of about 230 kB a picture), which the decoder of every group makes afresh:
    // mapped each time, their page faults took a fifth of the check of a recording with a key
    // frame every second.
    static const bool thresholdSet = mallopt(M_MMAP_THRESHOLD, 256 * 1024) != 0;
    Q_UNUSED(thresholdSet);
    if (!MediaIO::isReadableRegularFile(source))
        return MediaIO::Unreadable;
    {
        MediaIO::FileSource damaged(source);
        if (damaged.isOpen() && damaged.hasVideo()) {
            MediaIO::WriteOptions options;
            options.verify = verifyAgainstSource(source);
            options.carryDamagedGroups = true;
            QString written;
            const int code = MediaIO::writeChecked(damaged, outPath, temporaryFolder, options, &written);
            qInfo().noquote() << "proRepairVideo: the damaged file opens; repaired as quick" << code << written;
            return code;
        }
    }

    if (!MediaIO::isReadableRegularFile(sample))
        return MediaIO::UnusableSample;
    const MediaIO::InputPtr in = MediaIO::openInput(sample);
    if (!in)
        return MediaIO::UnusableSample;
    avformat_find_stream_info(in.get(), nullptr);
    const int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0)
        return MediaIO::UnusableSample;
    AVStream* st = in->streams[vi];
    // FFmpeg's own guess: the average rate of a short MP4 is skewed by its edit list.
    AVRational rate = av_guess_frame_rate(in.get(), st, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    // The sample's sound tells which frames to look for between the pictures.
    const int ai = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, vi, nullptr, 0);
    const AVCodecParameters* sound = ai >= 0 ? in->streams[ai]->codecpar : nullptr;
    // The index of a long recording goes to the temporary folder rather than into memory.
    NalWalkSource walk(source, st->codecpar, rate.num, rate.den, sound, temporaryFolder, spoolRecords());
    if (!walk.sampleUsable()) {
        qInfo().noquote() << "proRepairVideo: the sample is not H.264 or H.265 with its configuration";
        return MediaIO::UnusableSample;
    }
    if (!walk.opened())
        return MediaIO::Unreadable;
    qInfo().noquote() << "proRepairVideo: walked" << walk.unitCount() << "pictures and" << walk.audioFrameCount()
                       << "sound frames; walk" << walk.timings().walk << "ms, order counts" << walk.timings().orderCounts
                       << "ms, sound search" << walk.timings().soundSearch << "ms; index"
                       << (walk.spooled() ? "spooled" : "in memory");
    if (walk.unitCount() == 0)
        return MediaIO::NothingRecoverable;
    // The rebuild keeps the sound the walk found, and pictures that decode cleanly. Its pictures
    // are judged one by one by the checked write (a unit whose references went with the damage
    // is left out up to the next key frame, never shown concealed), so the count of units read
    // whole is logged, not required. The result is verified against the write's own check: its
    // pictures must be exactly the packets that check decoded cleanly, its sound must decode.
    MediaIO::Yield found;
    found.opened = true;
    found.soundSeconds = walk.soundSeconds();
    qInfo().noquote() << "proRepairVideo:" << walk.intactUnitCount() << "units read whole;" << found.soundSeconds
                       << "s of sound";
    MediaIO::WriteOptions options;
    options.verify = MediaIO::verifyAgainst(found);
    QString written;
    const int code = MediaIO::writeChecked(walk, outPath, temporaryFolder, options, &written);
    qInfo().noquote() << "proRepairVideo" << code << written;
    return code;
}

} // namespace VideoRepair
