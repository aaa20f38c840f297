#include "PngProbeView.h"

#include <cstring>

#include "RepairReport.h"

namespace qe_repair_report {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length, type and CRC around a chunk's data.
constexpr uint64_t kChunkFraming = 12;

bool IsType(const uint8_t* header, const char* type)
{
    return std::memcmp(header + 4, type, 4) == 0;
}

}  // namespace

PngProbeView PngProbeExtents(const BinaryFile& file)
{
    const uint64_t size = file.size();
    PngProbeView view;
    view.extents = {{0, size}};
    uint8_t header[8];
    if (size < sizeof kSignature || !file.readExactAt(0, header, sizeof header) ||
        std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return view;

    bool imageDataSeen = false;
    uint64_t position = sizeof kSignature;
    for (uint32_t chunks = 0; chunks < kMaxPngHeaderChunks; ++chunks) {
        const uint64_t left = size - position;
        if (left == 0)
            break;
        // Bytes too few for a chunk are no chunk, whatever they hold; to the demuxer, they
        // would be a length read up to the end of the file.
        if (left < kChunkFraming) {
            if (view.animated)
                view.extents = {{0, position}};
            break;
        }
        if (!file.readExactAt(position, header, 8) || IsType(header, "fcTL"))
            break;
        const uint64_t length = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                                (uint64_t{header[2]} << 8) | header[3];
        if (length > left - kChunkFraming) {
            if (view.animated)
                view.extents = {{0, position}};
            break;
        }
        if (IsType(header, "IDAT"))
            imageDataSeen = true;
        else if (IsType(header, "acTL") && !imageDataSeen)
            view.animated = true;
        position += kChunkFraming + length;
    }
    return view;
}

}  // namespace qe_repair_report
