#pragma once
// Makes the parts that survive a damaged Office package (OOXML: "[Content_Types].xml" and
// "_rels/") into a package a reader accepts whole. A main content part whose data is damaged
// (a sheet, the document body, a slide) keeps its well-formed records up to the damage, closed
// so it parses; a part that is lost is named nowhere any more (relationships, the workbook's
// sheet list and its defined names, the presentation's slide list, content types); content
// types are the file's own that survive, then the sample's, then defaults. Runs on the worker
// thread; reads the damaged file and the sample through their descriptors only.
#include "ZipRebuild.h"
#include "ZipSalvage.h"

#include <vector>

namespace PackageRepair {

struct Package
{
    int fd = -1;
    std::vector<ZipSalvage::Entry> entries; // data checked
    std::vector<ZipSalvage::Entry> damaged; // header read, data did not check out
};

// The parts to write, in order, with the edited and salvaged ones carrying their data. Empty when
// no consistent package can be made (the file's own content types and the sample's are both gone,
// or the main document is lost). sample.fd is -1 for the quick repair.
std::vector<ZipRebuild::Part> assemble(const Package& damaged, const Package& sample);

// A package of any other kind (OpenDocument, EPUB, plain ZIP): its checked parts, with the parts
// a reader needs first ("mimetype", "[Content_Types].xml", "_rels/.rels") from the sample when the
// damage took them.
std::vector<ZipRebuild::Part> withFrontParts(const Package& damaged, const Package& sample);

// An OOXML package: the file or the sample has content types, whole or damaged.
bool isOfficePackage(const Package& damaged, const Package& sample);

} // namespace PackageRepair
