#pragma once
#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace MediaIO {

// Picture buffers for the decoders one thread of the check opens, one after another: each group
// has a decoder of its own, and without this each of them would map, fault in and give back a
// fresh set of pictures. Buffers are laid out as libavcodec's own pool lays them out; one handed
// out again still holds the pixels of an earlier picture, which never matters here: the check
// judges whether a picture decodes, never what it shows. Outlives the decoders it serves (their
// frames are unreferenced before they close; the pools are freed once every buffer is back).
class FrameBuffers
{
public:
    FrameBuffers() = default;
    ~FrameBuffers() { reset(); }
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // For AVCodecContext::get_buffer2, with the context's opaque pointing here.
    static int get(AVCodecContext* ctx, AVFrame* frame, int flags)
    {
        auto* self = static_cast<FrameBuffers*>(ctx->opaque);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        if (!self || !desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))
            || !self->fit(ctx, frame))
            return avcodec_default_get_buffer2(ctx, frame, flags);
        for (int i = 0; i < 4 && self->m_pools[i]; ++i) {
            frame->linesize[i] = self->m_linesize[i];
            frame->buf[i] = av_buffer_pool_get(self->m_pools[i]);
            if (!frame->buf[i]) {
                av_frame_unref(frame);
                return AVERROR(ENOMEM);
            }
            frame->data[i] = frame->buf[i]->data;
        }
        frame->extended_data = frame->data;
        return 0;
    }

private:
    // Pools sized for this frame (as libavcodec aligns its dimensions for the decoder); false
    // when its layout cannot be worked out.
    bool fit(AVCodecContext* ctx, const AVFrame* frame)
    {
        if (frame->format == m_format && frame->width == m_width && frame->height == m_height
            && ctx->codec_id == m_codec)
            return true;
        reset();
        int w = frame->width;
        int h = frame->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(ctx, &w, &h, align);
        int linesize[4] = {};
        for (bool aligned = false; !aligned;) {
            if (av_image_fill_linesizes(linesize, AVPixelFormat(frame->format), w) < 0)
                return false;
            w += w & ~(w - 1);
            aligned = true;
            for (int i = 0; i < 4; ++i)
                aligned = aligned && (align[i] <= 0 || linesize[i] % align[i] == 0);
        }
        ptrdiff_t strides[4];
        std::copy(linesize, linesize + 4, strides);
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, AVPixelFormat(frame->format), h, strides) < 0)
            return false;
        // libavcodec's own pool pads each plane the same way (its widest stride alignment).
        constexpr size_t padding = 16 + 64 - 1;
        for (int i = 0; i < 4 && sizes[i]; ++i) {
            if (sizes[i] > size_t(INT_MAX) - padding) {
                reset();
                return false;
            }
            m_linesize[i] = linesize[i];
            m_pools[i] = av_buffer_pool_init(sizes[i] + padding, av_buffer_allocz);
            if (!m_pools[i]) {
                reset();
                return false;
            }
        }
        m_format = frame->format;
        m_width = frame->width;
        m_height = frame->height;
        m_codec = ctx->codec_id;
        return true;
    }
    void reset()
    {
        for (AVBufferPool*& pool : m_pools)
            av_buffer_pool_uninit(&pool);
        std::fill(std::begin(m_linesize), std::end(m_linesize), 0);
        m_format = -1;
        m_width = m_height = 0;
        m_codec = AV_CODEC_ID_NONE;
    }

    AVBufferPool* m_pools[4] = {};
    int m_linesize[4] = {};
    int m_format = -1;
    int m_width = 0;
    int m_height = 0;
    AVCodecID m_codec = AV_CODEC_ID_NONE;
};

} // namespace MediaIO
