#pragma once
// Mends what a damaged PDF's recovery leaves half there. Pages whose dictionary or content
// stream is lost are dropped and the page tree is rebuilt flat, so a reader meets no null page;
// resources that are lost (an object gone, a picture whose data no longer decodes) are taken out
// of the resource dictionaries, and the operators that draw them out of the pages' content, so a
// page without its font still shows its pictures and lines. A lost catalog is made again over the
// page tree or the pages that are left. Runs on the worker thread on an open
// QPDF; may throw what qpdf throws.
#include <cstddef>

class QPDF;

namespace PdfPages {

struct Outcome
{
    size_t kept = 0;
    size_t dropped = 0;
    size_t resourcesRemoved = 0;
    bool catalogRebuilt = false;
};

Outcome mend(QPDF& pdf);

// What the command-line check does to a file: every object read, every stream decoded where qpdf
// can, every page's content parsed. False when that throws.
bool passesCheck(QPDF& pdf);

} // namespace PdfPages
