#pragma once

// Sample videos, photos and PDFs for the analyzer benchmark and the fuzz seeds, made with the
// test fixtures (FFmpeg's encoders and the PDF builder) and damaged in code:
//   good/              sound files: no finding is a false alarm;
//   damaged/           damage these checks are built to see (a lost index, a broken header,
//                      a truncated stream, a missing catalog);
//   damaged-content/   damage out of reach by design: frames flipped inside compressed data
//                      (decoders conceal it without an error), a cross-reference table or a
//                      catalog type PDFium mends silently, content streams it draws anyway.

#include <filesystem>
#include <string>
#include <vector>

namespace qe_repair_report_bench {

struct SampleFile {
    std::string folder;  // "good", "damaged" or "damaged-content"
    std::string name;    // file name with its extension
    std::string bytes;
};

// Encodes the media through scratch (a writable folder; the files are removed again).
std::vector<SampleFile> MakeMediaSamples(const std::filesystem::path& scratch);

// Writes each sample below folder/<sample.folder>/.
bool WriteSamples(const std::filesystem::path& folder, const std::vector<SampleFile>& samples);

}  // namespace qe_repair_report_bench
