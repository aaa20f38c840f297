/*
 * Generates sample documents in memory and can write them out below a folder. MakeDocumentSamples
 * passes the fixtures of every family to AddZipSamples or AddCfbSamples, which append sound files
 * first and then variants with one kind of damage each. A variant starts from a fresh copy of
 * sound bytes, and its edit gets the layout of those bytes, so the damage never adds up. The
 * folder name in a sample is the verdict that its user relies on.
 */
#pragma once

// A folder of sample documents for the benchmark and the fuzz seeds: sound files in good/,
// structural damage in damaged/, and damage only inside deflated data (which the package checks
// by design do not inflate) in damaged-deflated/. Made from the test fixtures.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DocumentFixtures.h"

namespace qe_repair_report_tests {

struct DocumentSample {
    std::string folder;  // "good", "damaged" or "damaged-deflated"
    std::string name;    // file name with its extension
    std::string bytes;
};

namespace samples_detail {

inline void Flip(std::string& bytes, uint64_t offset)
{
    // The mask is not zero, so the byte is certain to change, whatever it was.
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5A);
}

inline const ZipEntryLayout* FirstEntry(const ZipLayout& layout, uint16_t method)
{
    for (const ZipEntryLayout& entry : layout.entries) {
        // More than four bytes, so that both the third data byte and the middle one lie inside the
        // entry. In the pages parts the three-byte entries are skipped and Properties.plist is
        // taken. The pointer refers into layout, which has to outlive it.
        if (entry.method == method && entry.compressedSize > 4)
            return &entry;
    }
    return nullptr;
}

// Damaged variants of one sound ZIP package.
inline void AddZipSamples(std::vector<DocumentSample>& out, const std::string& extension,
                          const std::vector<ZipPart>& parts)
{
    // A stored copy of every part too, so that a stored entry exists to damage.
    std::vector<ZipPart> stored = parts;
    for (ZipPart& part : stored)
        part.deflate = false;
    std::vector<ZipPart> deflated = parts;
    for (ZipPart& part : deflated) {
        // Directories and empty files have no content and stay as they are; padding them would
        // turn them into something else.
        if (!part.content.empty())
            part.deflate = true;
        // Enough text that the compressed data has an inside to damage.
        if (part.deflate)
            part.content += std::string(2000, ' ') + part.name;
    }

    const std::string base = MakeZip(deflated);
    const std::string plain = MakeZip(stored);
    out.push_back({"good", "deflated." + extension, base});
    out.push_back({"good", "stored." + extension, plain});

    const ZipLayout layout = ParseZip(plain);
    auto damaged = [&](const std::string& name, const std::string& source,
                       const std::function<void(std::string&, const ZipLayout&)>& edit) {
        std::string bytes = source;
        // The layout is parsed from the intact source, so its offsets are those from before the
        // edit.
        edit(bytes, ParseZip(source));
        out.push_back({"damaged", name + "." + extension, bytes});
    };
    // Multiplies first, so 1000 bytes become 700. The end record sits at the tail and is lost.
    damaged("truncated-70", base, [](std::string& b, const ZipLayout&) { b.resize(b.size() * 7 / 10); });
    damaged("directory-cut", base, [](std::string& b, const ZipLayout& l) {
        // Saved before the resize cuts it off. Put back, the record still gives the old directory
        // offset and size, but at that offset there is now only the record itself.
        const std::string end = b.substr(l.endOffset);
        b.resize(l.directoryOffset);
        b += end;
    });
    damaged("head-zeroed", base, [](std::string& b, const ZipLayout&) {
        for (int i = 0; i < 4; ++i)
            b[i] = 0;
    });
    damaged("count-raised", base, [](std::string& b, const ZipLayout& l) {
        // Both counts, for this disk and in total, are raised together, so they agree with each
        // other and only the directory contradicts them.
        PutLe16(b, l.endOffset + 8, static_cast<uint16_t>(l.entries.size() + 1));
        PutLe16(b, l.endOffset + 10, static_cast<uint16_t>(l.entries.size() + 1));
    });
    damaged("local-offset-broken", base, [](std::string& b, const ZipLayout& l) {
        // The directory now points 7 bytes into the last local header, where no header signature
        // stands.
        PutLe32(b, l.entries.back().centralOffset + 42,
                static_cast<uint32_t>(l.entries.back().localOffset + 7));
    });
    damaged("data-past-end", base, [](std::string& b, const ZipLayout& l) {
        // Far beyond the end of the file, yet not 0xFFFFFFFF, which would mean that the size is in
        // a ZIP64 field.
        PutLe32(b, l.entries.back().centralOffset + 20, 0x7FFFFFF0);
    });
    if (const ZipEntryLayout* entry = FirstEntry(layout, 0)) {
        // Stored data lies in the file as it is, so its checksum can be found wrong without
        // inflating.
        const uint64_t data = entry->dataOffset;
        damaged("stored-data-flipped", plain, [data](std::string& b, const ZipLayout&) {
            Flip(b, data + 2);
        });
    }
    const ZipLayout baseLayout = ParseZip(base);
    if (const ZipEntryLayout* entry = FirstEntry(baseLayout, 8)) {
        const uint64_t middle = entry->dataOffset + entry->compressedSize / 2;
        std::string bytes = base;
        Flip(bytes, middle);
        // Added directly, since the damaged helper would put it in the wrong folder.
        out.push_back({"damaged-deflated", "deflated-data-flipped." + extension, bytes});
    }
}

inline void AddCfbSamples(std::vector<DocumentSample>& out, const std::string& extension,
                          const CfbBuilder& builder)
{
    const CfbLayout layout = builder.build();
    // Works on a copy because minFatSectors changes the builder it is called on. 300 FAT sectors
    // need two DIFAT sectors, which the difat-loop sample depends on.
    const CfbLayout large = CfbBuilder(builder).minFatSectors(300).build();
    out.push_back({"good", "sound." + extension, layout.bytes});
    out.push_back({"good", "difat." + extension, large.bytes});

    auto damaged = [&](const std::string& name, const CfbLayout& source,
                       const std::function<void(std::string&, const CfbLayout&)>& edit) {
        std::string bytes = source.bytes;
        edit(bytes, source);
        out.push_back({"damaged", name + "." + extension, bytes});
    };
    // Cuts into the header, in the middle of its list of FAT sectors.
    damaged("header-truncated", layout, [](std::string& b, const CfbLayout&) { b.resize(300); });
    damaged("signature-zeroed", layout, [](std::string& b, const CfbLayout&) { b[0] = 0; });
    damaged("sector-shift", layout, [](std::string& b, const CfbLayout&) { PutLe16(b, 30, 10); });
    damaged("fat-count-raised", layout, [](std::string& b, const CfbLayout& l) {
        // The header now claims one more FAT sector than its list names; the next slot is
        // kCfbFree.
        PutLe32(b, 44, static_cast<uint32_t>(l.fatSectors.size() + 1));
    });
    damaged("difat-loop", large, [](std::string& b, const CfbLayout& l) {
        // Claims a third DIFAT sector, and the second one, whose link is at 127 * 4 = 508, leads
        // back to the first.
        PutLe32(b, 72, 3);
        PutLe32(b, l.sectorOffset(l.difatSectors[1]) + 508, l.difatSectors[0]);
    });
    damaged("directory-loop", layout, [](std::string& b, const CfbLayout& l) {
        // With a single directory sector, as in the doc sample, the sector becomes its own
        // successor.
        PutLe32(b, l.fatEntryOffset(l.directorySectors.back()), l.directorySectors.front());
    });
    damaged("directory-start-broken", layout, [](std::string& b, const CfbLayout&) {
        PutLe32(b, 48, 0x00FFFFFF);
    });
    damaged("root-type-broken", layout, [](std::string& b, const CfbLayout& l) {
        b.at(l.entryOffsets[0] + 66) = 1;
    });
    damaged("truncated-to-directory", layout, [](std::string& b, const CfbLayout& l) {
        // Keeps only the header and the FAT: 1024 bytes for the doc sample.
        b.resize(l.sectorOffset(l.directorySectors.front()));
    });
}

}  // namespace samples_detail

inline std::vector<DocumentSample> MakeDocumentSamples()
{
    using namespace samples_detail;
    // Six ZIP families with 7 structurally damaged files and four compound ones with 9 make 78,
    // above the minimum of 70 that the test asks for. Taking out a family or an edit lowers that
    // number.
    std::vector<DocumentSample> out;
    AddZipSamples(out, "docx", DocxParts());
    AddZipSamples(out, "xlsx", XlsxParts());
    AddZipSamples(out, "pptx", PptxParts());
    AddZipSamples(out, "epub", EpubParts());
    AddZipSamples(out, "zip", PlainZipParts());
    AddZipSamples(out, "pages", PagesParts());
    AddCfbSamples(out, "doc", DocBuilder());
    AddCfbSamples(out, "xls", CfbBuilder().stream(u"Workbook", 9000).stream(u"\x05SummaryInformation", 300));
    AddCfbSamples(out, "ppt", CfbBuilder().stream(u"PowerPoint Document", 9000).stream(u"Pictures", 5000).stream(u"Current User", 60));
    AddCfbSamples(out, "hwp", HwpBuilder());
    return out;
}

// Writes the samples below folder (good/, damaged/, damaged-deflated/).
inline void WriteDocumentSamples(const std::filesystem::path& folder)
{
    for (const DocumentSample& sample : MakeDocumentSamples()) {
        const std::filesystem::path dir = folder / sample.folder;
        std::filesystem::create_directories(dir);
        // Replaces a file left from an earlier run. Variant name and extension together are
        // unique, so samples do not overwrite each other.
        std::ofstream out(dir / sample.name, std::ios::binary | std::ios::trunc);
        out.write(sample.bytes.data(), static_cast<std::streamsize>(sample.bytes.size()));
    }
}

}  // namespace qe_repair_report_tests
