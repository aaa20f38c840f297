#pragma once

// The PDF render probe: PDFium loads the document and draws up to three pages, on the caller's
// thread within the analysis deadline. It never writes the file and turns every failure into a
// finding, a note or a count. AnalyzeWithPdfium(path, options, deadline, analysis) is declared
// in AnalysisStages.h.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "AnalysisStages.h"

namespace qe_repair_report {

// The C functions of PDFium the probe needs, resolved from a library loaded at run time. Our
// own declarations of PDFium's C interface: handles are opaque pointers, FPDF_BOOL is int and
// FPDF_DWORD unsigned long.
struct PdfiumApi {
    using Handle = void*;
    // The layout of PDFium's IFSDK_PAUSE (version 1).
    struct Pause {
        int version = 1;
        int (*needToPauseNow)(Pause* self) = nullptr;
        void* user = nullptr;
    };
    // The layout of PDFium's FPDF_FILEACCESS: getBlock returns non-zero when it filled
    // buffer with size bytes from position.
    struct FileAccess {
        unsigned long fileLength = 0;
        int (*getBlock)(void* param, unsigned long position, unsigned char* buffer,
                        unsigned long size) = nullptr;
        void* param = nullptr;
    };

    void (*initLibrary)() = nullptr;
    void (*destroyLibrary)() = nullptr;
    Handle (*loadCustomDocument)(FileAccess* access, const char* password) = nullptr;
    unsigned long (*getLastError)() = nullptr;
    int (*getPageCount)(Handle document) = nullptr;
    Handle (*loadPage)(Handle document, int index) = nullptr;
    void (*closePage)(Handle page) = nullptr;
    void (*closeDocument)(Handle document) = nullptr;
    Handle (*bitmapCreate)(int width, int height, int alpha) = nullptr;
    int (*bitmapFillRect)(Handle bitmap, int left, int top, int width, int height,
                          unsigned long color) = nullptr;
    void (*bitmapDestroy)(Handle bitmap) = nullptr;
    int (*renderStart)(Handle bitmap, Handle page, int x, int y, int width, int height,
                       int rotate, int flags, Pause* pause) = nullptr;
    int (*renderContinue)(Handle page, Pause* pause) = nullptr;
    void (*renderClose)(Handle page) = nullptr;
};

// Loads PDFium from libraryPath (a path, never a bare name the loader would search for) and
// resolves the calls the probe needs. Empty when the file is missing, fails to load or lacks a
// needed call. A loaded library is never unloaded: PDFium keeps process-wide state
// that outlives its documents.
std::optional<PdfiumApi> LoadPdfium(const std::string& libraryPath);

// The process-wide PDFium: libpdfium.so from the folder of the module holding this code, then
// from ../lib beside it (the test and tool executables of the build tree). Loaded once; null
// when neither loads.
const PdfiumApi* SharedPdfium();

// Serialises all PDFium use: the library is initialised and released around every probe.
std::timed_mutex& PdfiumMutex();

// What PDFium may read of a file while it loads the document. A sound cross-reference table
// and catalog take a small part of this; a broken one makes PDFium scan the whole file for
// objects, which on a file of many gigabytes outlasts any budget while it holds the lock.
inline constexpr uint64_t kPdfiumLoadReadLimit = 64ull * 1024 * 1024;

// The probe with a given library (null: PDFium unavailable). AnalyzeWithPdfium passes
// SharedPdfium(). PDFium reads the file only through a callback that gives no byte once the
// deadline has passed, nor, while the document loads, beyond loadReadLimit bytes: a load cut
// short either way is no finding (the driver counts the stage unfinished), and the lock is let go
// soon after.
bool AnalyzeWithPdfium(const std::string& path, const Deadline& deadline, Analysis& analysis,
                       const PdfiumApi* pdfium, uint64_t loadReadLimit = kPdfiumLoadReadLimit);

}  // namespace qe_repair_report
