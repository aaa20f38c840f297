#pragma once

// Which files the analyzer accepts, how deep each starts, and which checks it gets. The table
// is built on first use (under the runtime's one-time guard) and only read afterwards, so any
// thread may look up. A new format is its checker's unit plus a row of the table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qe_repair_report {

// The structure check the driver runs over a file of the format.
enum class Checker {
    IsoMedia,      // ISO base media boxes (MP4, MOV, 3GP, ...)
    Avi,           // RIFF AVI chunks
    Matroska,      // EBML elements (Matroska, WebM)
    Png,           // PNG chunks over the read buffer
    Jpeg,          // JPEG segments over the read buffer
    Webp,          // the signature, and the RIFF chunks of an animated WebP
    Package,       // a ZIP package of the row's flavour
    CompoundFile,  // a compound file (OLE2)
    Pdf,           // the PDF text checks and the render probe
    PdfInside,     // as Pdf when the file starts as a PDF, else the signature check
    Signature,     // the signature check alone
};

// What a ZIP package must hold beyond a sound archive.
enum class PackageFlavour {
    None,          // not a package
    Plain,         // a plain ZIP archive
    Epub,
    IWork,         // Pages, Numbers, Keynote
    Word,          // Office Open XML documents
    Spreadsheet,   // Office Open XML workbooks
    Presentation,  // Office Open XML presentations
};

struct FormatInfo {
    std::string category;  // "video", "image" or "document"
    int32_t level = 0;     // starting analysis level: 1 when a structure check exists, else 0
    Checker checker = Checker::Signature;
    PackageFlavour flavour = PackageFlavour::None;
    bool mediaProbe = false;  // FFmpeg test-decodes the file after the check
};

// Exact, case-sensitive match of a lower-case extension without its dot. On a match fills info
// and returns true; otherwise leaves info unchanged. No audio extension is in the table.
bool LookupFormat(std::string_view extension, FormatInfo& info);

// Every key of the table, sorted.
std::vector<std::string> SupportedExtensions();

}  // namespace qe_repair_report
