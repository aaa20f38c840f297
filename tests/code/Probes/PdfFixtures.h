#pragma once

// Small PDF documents built in code, with a correct cross-reference table unless asked for
// damage. The encrypted one is rewritten by libqpdf, loaded at run time by the tests only.

#include <cstdint>
#include <string>

namespace qe_repair_report_tests {

struct PdfSpec {
    int pages = 1;
    bool emptyPageTree = false;          // a page tree with no kids and /Count 0
    std::string header = "%PDF-1.4\n";   // replace to damage the header
    bool endMarker = true;               // the final "%%EOF"
    std::string catalogType = "/Type /Catalog";
    bool rootInTrailer = true;
    // Bytes of comment lines before the body and again after the first "%%EOF", which then
    // repeats at the very end: the body lies in the middle of a large file.
    uint64_t padding = 0;
    // Drawing operators of every page; a page with a million fills draws slowly.
    std::string pageContent = "0 0 1 rg 10 10 30 30 re f\n";
    uint64_t pageContentRepeat = 1;
};

std::string BuildPdf(const PdfSpec& params);

// Rewrites plain into encrypted with a user password (AES-256). False when libqpdf is missing
// or the rewrite fails; reason says which.
bool EncryptPdf(const std::string& plain, const std::string& encrypted, std::string& reason);

}  // namespace qe_repair_report_tests
