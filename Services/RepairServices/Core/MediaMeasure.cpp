/*
 * Measures what a media file yields when read to its end, and judges one such yield against
 * another. A Measurement serves a single run: it opens the file, sets up each stream, reads the
 * packets, then drains the decoders and takes the totals. A packet goes one of two ways by its
 * stream: into a decoder whose frames are counted, or into a running digest compared at the end
 * with what an earlier check recorded. Both ways add to one Yield, whose problems count is what
 * makes keepsAtLeast refuse a result that is otherwise long enough. verifyAgainst packs the
 * measuring and the judging into a callback for the writer.
 */
#include "MediaIO.h"

#include "DecoderLogWatch.h"
#include "MediaIOInternal.h"
#include "MediaInput.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace MediaIO {

namespace {

// One measure of one file: its decoders (or, for pictures written as checked, a digest of their
// packets), fed as the file is read, and what they gave so far.
class Measurement
{
public:
    // checked is held by reference, so it has to outlive run(); measure() ensures this by doing
    // both in one expression.
    Measurement(bool soundOnly, const CheckedPictures& checked)
        : m_soundOnly(soundOnly)
        , m_checked(checked)
    {
    }

    // An early return still gives a usable answer: opened stays false if the container did not
    // open, and if the packet or frame cannot be allocated the counts stay at zero, which
    // keepsAtLeast refuses.
    Yield run(const QString& path)
    {
        m_fmt = openInput(path);
        if (!m_fmt)
            return m_yield;
        m_logWatch.watch(m_fmt.get());
        m_yield.opened = true;
        avformat_find_stream_info(m_fmt.get(), nullptr);
        if (m_logWatch.erred(m_fmt.get()))
            ++m_yield.problems;

        openDecoders();
        m_pkt.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_pkt || !m_frame)
            return m_yield;
        readPackets();
        finish();
        return m_yield;
    }

private:
    void openDecoders()
    {
        // The streams found by now: a demuxer may find more while reading, which are not measured.
        m_n = m_fmt->nb_streams;
        const unsigned n = m_n;
        m_decoders.resize(n);
        m_frames.assign(n, 0);
        m_seconds.assign(n, 0);
        m_compared.assign(n, nullptr);
        m_digests.assign(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            const AVStream* st = m_fmt->streams[i];
            const AVCodecParameters* par = st->codecpar;
            const bool picture = par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
            // A skipped stream keeps null in both m_compared and m_decoders, and by that
            // readPackets and finish pass over it. Cover art is skipped because it is a still
            // attached to the file, not a stream of pictures.
            if (!isMediaStream(par, m_soundOnly) || par->codec_type == AVMEDIA_TYPE_SUBTITLE
                || (par->codec_type == AVMEDIA_TYPE_VIDEO && !picture))
                continue;
            if (const CheckedPictures::Stream* c = picture ? m_checked.find(int(i)) : nullptr) {
                // The recorded configuration has to be made with packetDigest over the extradata
                // as well, or the two never match. Equal packets under another configuration could
                // decode differently, so a mismatch falls through to real decoding.
                if (c->codecId == int(par->codec_id) && c->configuration == packetDigest(par->extradata, par->extradata_size)) {
                    m_compared[i] = c;
                    continue;
                }
                qInfo().noquote() << "the written pictures of stream" << i << "are not read back as checked: decoded";
            }
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            CodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
            if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
                // A stream that no decoder opens for counts as a problem, so a result holding one
                // is refused even if its other streams are whole.
                ++m_yield.problems;
                continue;
            }
            m_logWatch.watch(ctx.get());
            m_decoders[i] = std::move(ctx);
        }
    }

    // Takes out all the frames the decoder has ready. EAGAIN means it wants another packet, EOF
    // that it is fully drained; another error ends the loop and is counted. One damaged packet may
    // be counted several times, by its error, its frame and the log, which does no harm where only
    // zero or not zero is asked.
    void receive(unsigned i)
    {
        AVCodecContext* dec = m_decoders[i].get();
        AVFrame* frame = m_frame.get();
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                ++m_yield.problems;
                break;
            }
            if (!frameIsClean(frame))
                ++m_yield.problems;
            // A damaged frame is counted too, since a player would show it.
            ++m_frames[i];
            // Picture frames have no sample rate and add nothing here. A sound frame of 1024
            // samples at 48000 Hz adds about 0.021 s.
            if (frame->sample_rate > 0)
                m_seconds[i] += double(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame);
        }
        if (m_logWatch.erred(dec, true))
            ++m_yield.problems;
    }

    void readPackets()
    {
        const unsigned n = m_n;
        AVPacket* pkt = m_pkt.get();
        int readErrors = 0;
        for (;;) {
            const int r = av_read_frame(m_fmt.get(), pkt);
            if (r == AVERROR_EOF)
                break;
            if (r < 0) {
                ++m_yield.problems;
                // Ends the reading at the 65th error in a row, or earlier at the end of the file.
                // Without a limit, an error that repeats without moving forward would loop
                // forever; a packet read in between starts the count again.
                if (++readErrors > maxReadErrors || avio_feof(m_fmt->pb))
                    break;
                continue;
            }
            readErrors = 0;
            // The si < n test has to come first: a stream that turned up during reading has an
            // index past the end of these vectors.
            const auto si = unsigned(pkt->stream_index);
            if (si < n && m_compared[si]) {
                if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                    ++m_yield.problems;
                // The fold depends on order, so the same packets in another sequence give another
                // digest. It starts from 0, and the recorded digest must be folded the same way.
                m_digests[si] = foldDigest(m_digests[si], packetDigest(pkt->data, pkt->size));
                // Nothing is decoded on this path, so each packet stands for one picture.
                ++m_frames[si];
            } else if (si < n && m_decoders[si]) {
                int sent = avcodec_send_packet(m_decoders[si].get(), pkt);
                // EAGAIN means the packet was not taken because frames are waiting. Once they are
                // received, the same packet is sent again; otherwise it would be lost and its
                // picture missing from the count.
                if (sent == AVERROR(EAGAIN)) {
                    receive(si);
                    sent = avcodec_send_packet(m_decoders[si].get(), pkt);
                }
                if (sent < 0)
                    ++m_yield.problems;
                receive(si);
            }
            av_packet_unref(pkt);
            if (m_logWatch.erred(m_fmt.get()))
                ++m_yield.problems;
        }
    }

    // The decoders drained, the compared streams matched against their check, and the longest
    // streams' pictures and seconds taken.
    void finish()
    {
        for (unsigned i = 0; i < m_n; ++i) {
            if (const CheckedPictures::Stream* c = m_compared[i]) {
                if (uint64_t(m_frames[i]) != c->packets || m_digests[i] != c->digest) {
                    ++m_yield.problems;
                    qWarning().noquote() << "the written pictures of stream" << i << "are not the ones checked:" << m_frames[i]
                                         << "packets read back of" << c->packets << "written"
                                         << (uint64_t(m_frames[i]) == c->packets ? "(their bytes differ)" : "");
                }
            } else if (!m_decoders[i]) {
                continue;
            } else {
                // The null packet tells the decoder that the input has ended, so it gives up the
                // frames it held back for reordering or delay. Without it the last pictures would
                // not be counted.
                avcodec_send_packet(m_decoders[i].get(), nullptr);
                receive(i);
            }
            const AVCodecParameters* par = m_fmt->streams[i]->codecpar;
            // The longest stream counts, not the sum: two picture streams of 100 and 90 yield 100.
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                m_yield.pictures = std::max(m_yield.pictures, m_frames[i]);
            else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
                m_yield.soundSeconds = std::max(m_yield.soundSeconds, m_seconds[i]);
        }
    }

    const bool m_soundOnly;
    const CheckedPictures& m_checked;
    Yield m_yield;
    // Declared before the decoders it watches, so it outlives them.
    DecoderLogWatch m_logWatch;
    // Declared after m_logWatch, which watches this context too, and so destroyed before it.
    InputPtr m_fmt;
    unsigned m_n = 0;
    // Decoded as a player decodes: the codec's defaults, no stricter checks than it makes.
    std::vector<CodecContextPtr> m_decoders;
    std::vector<int64_t> m_frames;
    std::vector<double> m_seconds; // frame by frame: a stream may change its rate midway
    // Per stream compared with what its check decoded: the entry, and the digest of what it holds.
    std::vector<const CheckedPictures::Stream*> m_compared;
    std::vector<uint64_t> m_digests;
    PacketPtr m_pkt;
    FramePtr m_frame;
};

} // namespace

Yield measure(const QString& path, bool soundOnly, const CheckedPictures& checked)
{
    return Measurement(soundOnly, checked).run(path);
}

// The looser of the two limits applies. Of 1000 pictures 980 are enough (2 %), of 10 pictures 9
// (one less); the limits meet at 50 pictures, and for sound at 2.5 s. A floor of zero gives a
// negative limit that cannot fail, so the last branch is what refuses an empty result.
bool keepsAtLeast(const Yield& result, const Yield& floor, QString* reason)
{
    QString why;
    if (!result.opened)
        why = QStringLiteral("the result does not open");
    else if (result.problems > 0)
        why = QStringLiteral("the result does not decode cleanly (%1 problems)").arg(result.problems);
    else if (double(result.pictures) < std::min(double(floor.pictures) * 0.98, double(floor.pictures) - 1))
        why = QStringLiteral("the result keeps %1 of %2 pictures").arg(result.pictures).arg(floor.pictures);
    else if (result.soundSeconds < std::min(floor.soundSeconds * 0.98, floor.soundSeconds - 0.05))
        why = QStringLiteral("the result keeps %1 of %2 s of sound").arg(result.soundSeconds).arg(floor.soundSeconds);
    else if (result.pictures == 0 && result.soundSeconds <= 0)
        why = QStringLiteral("the result holds nothing");
    // Written on success as well, so a text left from an earlier call is cleared.
    if (reason)
        *reason = why;
    return why.isEmpty();
}

Verify verifyAgainst(const Yield& floor, bool soundOnly)
{
    // floor is captured by value, so the callback can be stored and run after the caller's own
    // Yield is gone.
    return [floor, soundOnly](const QString& partial, const CheckedPictures& checked) {
        QElapsedTimer timer;
        timer.start();
        const Yield result = measure(partial, soundOnly, checked);
        QString reason;
        if (keepsAtLeast(result, floor, &reason)) {
            qInfo().noquote() << "verified in" << timer.elapsed() << "ms:" << result.pictures << "pictures"
                               << (checked.streams.empty() ? "decoded," : "as checked,") << result.soundSeconds
                               << "s of sound, against" << floor.pictures << "and" << floor.soundSeconds;
            return int(Success);
        }
        qWarning().noquote() << "the result is not kept:" << reason;
        return int(NothingRecoverable);
    };
}

} // namespace MediaIO
