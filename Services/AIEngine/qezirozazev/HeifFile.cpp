/*
 * Encodes a picture as HEIC in memory through functions looked up at run time in the system's
 * libheif. The first call of available or encode loads the library and tries it for an HEVC
 * encoder; that result then holds for the life of the process. encode copies the pixels into an
 * image owned by the library, compresses it into a context, and has the context hand the finished
 * file to a callback that gathers it in a QByteArray.
 */
#include "HeifFile.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace HeifFile {
namespace {

// The parts of libheif's C interface used here, as its header declares them (stable since 1.0).
struct heif_context;
struct heif_image;
struct heif_encoder;
struct heif_image_handle;
struct heif_encoding_options;
// The library returns this by value, so its size and field order must match the library's own, or
// the result of a call would be misread.
struct heif_error {
    int code; // 0: no error
    int subcode;
    const char* message;
};
struct heif_writer {
    int writer_api_version; // 1
    heif_error (*write)(heif_context* context, const void* data, size_t size, void* userdata);
};
constexpr int kCompressionHevc = 1;
constexpr int kColourspaceRgb = 1;
constexpr int kChromaInterleavedRgb = 10;
constexpr int kChromaInterleavedRgba = 11;
constexpr int kChannelInterleaved = 10;

// loaded must be checked before calling through any pointer: a failed lookup leaves the later ones
// null.
struct Library {
    bool loaded = false;
    heif_context* (*contextAlloc)() = nullptr;
    void (*contextFree)(heif_context*) = nullptr;
    heif_error (*encoderForFormat)(heif_context*, int, heif_encoder**) = nullptr;
    heif_error (*setLossyQuality)(heif_encoder*, int) = nullptr;
    void (*encoderRelease)(heif_encoder*) = nullptr;
    heif_error (*imageCreate)(int, int, int, int, heif_image**) = nullptr;
    heif_error (*addPlane)(heif_image*, int, int, int, int) = nullptr;
    uint8_t* (*plane)(heif_image*, int, int*) = nullptr;
    void (*imageRelease)(const heif_image*) = nullptr;
    heif_error (*encodeImage)(heif_context*, const heif_image*, heif_encoder*, const heif_encoding_options*, heif_image_handle**) = nullptr;
    heif_error (*write)(heif_context*, heif_writer*, void*) = nullptr;
};

// F is deduced from the field that receives the address, so the untyped result of dlsym takes that
// field's signature; nothing checks it against the library.
template <typename F>
bool bind(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

const Library& library()
{
    static Library lib;
    static std::once_flag once;
    // Threads that arrive together wait here until the first has finished, so none sees a
    // half-filled table.
    std::call_once(once, [] {
        // The system's library by its versioned name only: never a file from a user's folder.
        void* handle = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // The handle stays open, since the pointers are valid only while the library is loaded.
        lib.loaded = bind(handle, "heif_context_alloc", lib.contextAlloc) && bind(handle, "heif_context_free", lib.contextFree)
            && bind(handle, "heif_context_get_encoder_for_format", lib.encoderForFormat)
            && bind(handle, "heif_encoder_set_lossy_quality", lib.setLossyQuality) && bind(handle, "heif_encoder_release", lib.encoderRelease)
            && bind(handle, "heif_image_create", lib.imageCreate) && bind(handle, "heif_image_add_plane", lib.addPlane)
            && bind(handle, "heif_image_get_plane", lib.plane) && bind(handle, "heif_image_release", lib.imageRelease)
            && bind(handle, "heif_context_encode_image", lib.encodeImage) && bind(handle, "heif_context_write", lib.write);
        if (lib.loaded) {
            // An installed library without an HEVC encoder cannot write HEIC.
            heif_encoder* encoder = nullptr;
            heif_context* context = lib.contextAlloc();
            lib.loaded = context && lib.encoderForFormat(context, kCompressionHevc, &encoder).code == 0 && encoder;
            if (encoder)
                lib.encoderRelease(encoder);
            if (context)
                lib.contextFree(context);
        }
    });
    return lib;
}

// Appending makes the file come out whole whether it is delivered in one piece or several.
// userdata is the QByteArray that encode passes to write.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {0, 0, "ok"};
}

} // namespace

bool available()
{
    return library().loaded;
}

QByteArray encode(const cv::Mat& picture, int quality)
{
    const Library& lib = library();
    if (!lib.loaded || picture.empty() || picture.depth() != CV_8U || (picture.channels() != 3 && picture.channels() != 4))
        return {};
    const bool alpha = picture.channels() == 4;
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
    heif_context* context = lib.contextAlloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    QByteArray bytes;
    // Each step runs only if those before it succeeded, and the pointers start null, so the
    // releases below free just what was made.
    bool ok = context && lib.encoderForFormat(context, kCompressionHevc, &encoder).code == 0 && encoder
        && lib.setLossyQuality(encoder, quality).code == 0
        && lib.imageCreate(rgb.cols, rgb.rows, kColourspaceRgb, alpha ? kChromaInterleavedRgba : kChromaInterleavedRgb, &image).code == 0
        && lib.addPlane(image, kChannelInterleaved, rgb.cols, rgb.rows, 8).code == 0;
    if (ok) {
        int stride = 0;
        // The library may pad its rows, so each is copied on its own. A BGRA picture 101 pixels
        // wide has 404 bytes a row; with a stride of 416, row 2 starts at byte 832.
        uint8_t* plane = lib.plane(image, kChannelInterleaved, &stride);
        const size_t row = size_t(rgb.cols) * size_t(rgb.channels());
        ok = plane && stride >= int(row);
        for (int y = 0; ok && y < rgb.rows; ++y)
            std::memcpy(plane + size_t(y) * size_t(stride), rgb.ptr(y), row);
    }
    heif_writer writer {1, &appendTo};
    ok = ok && lib.encodeImage(context, image, encoder, nullptr, nullptr).code == 0 && lib.write(context, &writer, &bytes).code == 0;
    if (image)
        lib.imageRelease(image);
    if (encoder)
        lib.encoderRelease(encoder);
    if (context)
        lib.contextFree(context);
    // A write that fails midway may have left part of a file in bytes, which is dropped here.
    return ok ? bytes : QByteArray();
}

} // namespace HeifFile
