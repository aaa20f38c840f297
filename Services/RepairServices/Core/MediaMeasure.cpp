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

Yield measure(const QString& path, bool soundOnly, const CheckedPictures& checked)
{
    Yield yield;
    DecoderLogWatch logWatch;
    const InputPtr fmt = openInput(path);
    if (!fmt)
        return yield;
    logWatch.watch(fmt.get());
    yield.opened = true;
    avformat_find_stream_info(fmt.get(), nullptr);
    if (logWatch.erred(fmt.get()))
        ++yield.problems;

    const unsigned n = fmt->nb_streams;
    // Decoded as a player decodes: the codec's defaults, no stricter checks than it makes.
    std::vector<CodecContextPtr> decoders(n);
    std::vector<int64_t> frames(n, 0);
    std::vector<double> seconds(n, 0); // frame by frame: a stream may change its rate midway
    // Per stream compared with what its check decoded: the entry, and the digest of what it holds.
    std::vector<const CheckedPictures::Stream*> compared(n, nullptr);
    std::vector<uint64_t> digests(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const bool picture = par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (!isMediaStream(par, soundOnly) || par->codec_type == AVMEDIA_TYPE_SUBTITLE
            || (par->codec_type == AVMEDIA_TYPE_VIDEO && !picture))
            continue;
        if (const CheckedPictures::Stream* c = picture ? checked.find(int(i)) : nullptr) {
            if (c->codecId == int(par->codec_id) && c->configuration == packetDigest(par->extradata, par->extradata_size)) {
                compared[i] = c;
                continue;
            }
            qInfo().noquote() << "the written pictures of stream" << i << "are not read back as checked: decoded";
        }
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        CodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
            ++yield.problems;
            continue;
        }
        logWatch.watch(ctx.get());
        decoders[i] = std::move(ctx);
    }
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        return yield;
    auto receive = [&](unsigned i) {
        AVCodecContext* dec = decoders[i].get();
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                ++yield.problems;
                break;
            }
            if (!frameIsClean(frame.get()))
                ++yield.problems;
            ++frames[i];
            if (frame->sample_rate > 0)
                seconds[i] += double(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame.get());
        }
        if (logWatch.erred(dec, true))
            ++yield.problems;
    };
    int readErrors = 0;
    for (;;) {
        const int r = av_read_frame(fmt.get(), pkt.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            ++yield.problems;
            if (++readErrors > maxReadErrors || avio_feof(fmt->pb))
                break;
            continue;
        }
        readErrors = 0;
        const auto si = unsigned(pkt->stream_index);
        if (si < n && compared[si]) {
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                ++yield.problems;
            digests[si] = foldDigest(digests[si], packetDigest(pkt->data, pkt->size));
            ++frames[si];
        } else if (si < n && decoders[si]) {
            int sent = avcodec_send_packet(decoders[si].get(), pkt.get());
            if (sent == AVERROR(EAGAIN)) {
                receive(si);
                sent = avcodec_send_packet(decoders[si].get(), pkt.get());
            }
            if (sent < 0)
                ++yield.problems;
            receive(si);
        }
        av_packet_unref(pkt.get());
        if (logWatch.erred(fmt.get()))
            ++yield.problems;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (const CheckedPictures::Stream* c = compared[i]) {
            if (uint64_t(frames[i]) != c->packets || digests[i] != c->digest) {
                ++yield.problems;
                qWarning().noquote() << "the written pictures of stream" << i << "are not the ones checked:" << frames[i]
                                     << "packets read back of" << c->packets << "written"
                                     << (uint64_t(frames[i]) == c->packets ? "(their bytes differ)" : "");
            }
        } else if (!decoders[i]) {
            continue;
        } else {
            avcodec_send_packet(decoders[i].get(), nullptr);
            receive(i);
        }
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            yield.pictures = std::max(yield.pictures, frames[i]);
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            yield.soundSeconds = std::max(yield.soundSeconds, seconds[i]);
    }
    return yield;
}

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
    if (reason)
        *reason = why;
    return why.isEmpty();
}

Verify verifyAgainst(const Yield& floor, bool soundOnly)
{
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
