#include "JpegTranscode.h"

#include <QDebug>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes, to tell data that ran out.
#include <jerror.h>

namespace JpegTranscode {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back here.
struct ErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
    bool ranOut;
};

[[noreturn]] void onError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    qInfo().noquote() << "libjpeg:" << message;
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Damaged data is expected here: its warnings are only counted, and whether the data ran out.
void onMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0) {
        ++errors->base.num_warnings;
        const int code = errors->base.msg_code;
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
            errors->ranOut = true;
    }
}

void setUp(ErrorManager& errors)
{
    jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.ranOut = false;
}

bool anyCoefficient(JBLOCKARRAY rows, int row, int column, int width)
{
    for (int x = column; x < column + width; ++x)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (rows[row][x][k] != 0)
                return true;
    return false;
}

} // namespace

Layout layoutOf(const QByteArray& jpeg)
{
    Layout layout;
    ErrorManager errors;
    setUp(errors);
    jpeg_decompress_struct info;
    info.err = &errors.base;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Layout{};
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        layout.valid = true;
        layout.width = int(info.image_width);
        layout.height = int(info.image_height);
        int maxV = 1;
        for (int c = 0; c < info.num_components; ++c)
            maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
        // A single component is coded block by block, whatever its sampling factor says.
        layout.blockRowHeight = info.num_components == 1 ? DCTSIZE : DCTSIZE * maxV;
        for (int c = 0; c < info.num_components && info.num_components > 1; ++c)
            if (maxV == 2 * info.comp_info[c].v_samp_factor)
                layout.verticalContext = true;
    }
    jpeg_destroy_decompress(&info);
    return layout;
}

int intactRows(const QByteArray& jpeg)
{
    ErrorManager errors;
    setUp(errors);
    jpeg_decompress_struct info;
    info.err = &errors.base;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&info);
    int rows = int(info.image_height);
    if (errors.ranOut && !info.progressive_mode) {
        // The last unit of the scan holding any coefficient is the one decoded from made-up
        // bits; the rows of whole units before its row are the file's. A single component is
        // coded block by block; several are coded in units of each one's sampling factors.
        const bool single = info.num_components == 1;
        const int unitsDown = single ? int(info.comp_info[0].height_in_blocks) : int(info.total_iMCU_rows);
        const int unitHeight = single ? DCTSIZE : DCTSIZE * info.max_v_samp_factor;
        int lastRow = -1;
        for (int unit = unitsDown - 1; unit >= 0 && lastRow < 0; --unit) {
            for (int c = 0; c < info.num_components && lastRow < 0; ++c) {
                jpeg_component_info* component = &info.comp_info[c];
                const int v = single ? 1 : component->v_samp_factor;
                const int available = std::min(v, int(component->height_in_blocks) - unit * v);
                if (available <= 0)
                    continue;
                JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), coefficients[c],
                                                                     JDIMENSION(unit * v), JDIMENSION(available), FALSE);
                for (int r = 0; r < available && lastRow < 0; ++r)
                    if (anyCoefficient(blocks, r, 0, int(component->width_in_blocks)))
                        lastRow = unit;
            }
        }
        rows = std::clamp(lastRow, 0, unitsDown) * unitHeight;
        rows = std::min(rows, int(info.image_height));
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

int faithfulHeight(const Layout& layout, int intactRows)
{
    if (!layout.valid || intactRows <= 0)
        return 0;
    if (intactRows >= layout.height)
        return layout.height;
    const int whole = intactRows / layout.blockRowHeight * layout.blockRowHeight;
    if (whole == 0)
        return 0;
    return layout.verticalContext ? whole - 1 : whole;
}

QByteArray keepRows(const QByteArray& jpeg, int height)
{
    return keepRows(jpeg, height, {});
}

namespace {

// Zeroes every block of the lost units, in each component's own block grid.
void clearUnits(j_decompress_ptr in, jvirt_barray_ptr* coefficients, const QList<LostUnits>& lost)
{
    const bool single = in->num_components == 1;
    const int unitWidth = single ? DCTSIZE : DCTSIZE * in->max_h_samp_factor;
    const int unitsAcross = (int(in->image_width) + unitWidth - 1) / unitWidth;
    if (unitsAcross <= 0)
        return;
    for (const LostUnits& stretch : lost) {
        for (int unit = stretch.first; unit < stretch.end; ++unit) {
            const int ux = unit % unitsAcross, uy = unit / unitsAcross;
            for (int c = 0; c < in->num_components; ++c) {
                jpeg_component_info* component = &in->comp_info[c];
                const int h = single ? 1 : component->h_samp_factor, v = single ? 1 : component->v_samp_factor;
                const int top = uy * v, rows = std::min(v, int(component->height_in_blocks) - top);
                if (rows <= 0)
                    continue;
                JBLOCKARRAY blocks = (*in->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(in), coefficients[c],
                                                                    JDIMENSION(top), JDIMENSION(rows), TRUE);
                for (int r = 0; r < rows; ++r)
                    for (int x = ux * h; x < std::min((ux + 1) * h, int(component->width_in_blocks)); ++x)
                        std::fill(blocks[r][x], blocks[r][x] + DCTSIZE2, JCOEF(0));
            }
        }
    }
}

} // namespace

QByteArray keepRows(const QByteArray& jpeg, int height, const QList<LostUnits>& lost)
{
    // One error manager for both objects, so either failing comes back to the same place.
    ErrorManager errors;
    setUp(errors);
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    in.err = &errors.base;
    out.err = &errors.base;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    // libjpeg writes these through their addresses; kept in memory across the jump back.
    struct Destination
    {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
    };
    static thread_local Destination destination;
    destination = Destination{};
    QByteArray result;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(destination.buffer);
        destination = Destination{};
        return {};
    }
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&in, JPEG_APP0 + m, 0xFFFF);
    jpeg_save_markers(&in, JPEG_COM, 0xFFFF);
    jpeg_read_header(&in, TRUE);
    if (height <= 0 || JDIMENSION(height) > in.image_height) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        return {};
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    clearUnits(&in, coefficients, lost);

    jpeg_mem_dest(&out, &destination.buffer, &destination.size);
    jpeg_copy_critical_parameters(&in, &out);
    // Cutting rows off the bottom needs no block moved: the writer reads only the block rows the
    // new height covers.
    out.image_height = JDIMENSION(height);
    out.optimize_coding = TRUE;
    out.write_JFIF_header = in.saw_JFIF_marker;
    out.write_Adobe_marker = in.saw_Adobe_marker;
    jpeg_write_coefficients(&out, coefficients);
    for (jpeg_saved_marker_ptr marker = in.marker_list; marker; marker = marker->next) {
        // The writer makes its own JFIF and Adobe segments from the copied parameters.
        const bool jfif = marker->marker == JPEG_APP0 && marker->data_length >= 5
            && std::equal(marker->data, marker->data + 5, reinterpret_cast<const JOCTET*>("JFIF\0"));
        const bool adobe = marker->marker == JPEG_APP0 + 14 && marker->data_length >= 5
            && std::equal(marker->data, marker->data + 5, reinterpret_cast<const JOCTET*>("Adobe"));
        if ((jfif && out.write_JFIF_header) || (adobe && out.write_Adobe_marker))
            continue;
        jpeg_write_marker(&out, int(marker->marker), marker->data, marker->data_length);
    }
    jpeg_finish_compress(&out);
    result = QByteArray(reinterpret_cast<const char*>(destination.buffer), qsizetype(destination.size));
    jpeg_abort_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(destination.buffer);
    destination = Destination{};
    return result;
}

} // namespace JpegTranscode
