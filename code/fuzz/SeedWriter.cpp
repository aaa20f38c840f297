// Writes the seed corpora of the fuzz targets: SeedWriter DIR fills DIR/<family>/ for every
// family of FuzzInput.h with the benchmark's sample files (sound and damaged media, PDFs and
// documents), the crafted fixtures of the tests and a near-empty file per extension, each
// encoded as that family's target reads it. Nothing binary lives in the repository.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "DocumentSamples.h"
#include "FuzzInput.h"
#include "MediaSamples.h"

namespace {

namespace fs = std::filesystem;
using qe_repair_report_bench::SampleFile;

// libFuzzer sizes its inputs after the largest seed; a few large ones would slow every run.
constexpr size_t kMaxSeedBytes = 256 * 1024;

std::vector<SampleFile> CraftedFiles()
{
    using namespace qe_fixtures;
    const std::string exif = ExifSegment(TiffBlock{false, {{0x0112, 3, 1, 1}}, true,
                                                   {{0x0201, 4, 1, 8}, {0x0202, 4, 1, 4}}, -1,
                                                   "thumb"}
                                             .build());
    return {
        {"crafted", "minimal.mp4", MinimalMp4()},
        {"crafted", "minimal.mov", MinimalMp4()},
        {"crafted", "co64.mp4", Concat({IsoBox("ftyp", "isom"),
                                        IsoBox("moov", ChunkOffsetBox(true, {8, 16}, 1000))})},
        {"crafted", "minimal.avi", MinimalAvi()},
        {"crafted", "minimal.mkv", MinimalMatroska()},
        {"crafted", "minimal.webm", MinimalMatroska(false)},
        {"crafted", "minimal.png", MinimalPng()},
        {"crafted", "minimal.jpg", MinimalJpeg()},
        {"crafted", "exif.jpg", MinimalJpeg(exif)},
        {"crafted", "icc.jpeg", MinimalJpeg(Concat({IccSegment(1, 2), IccSegment(2, 2)}))},
        // Long comments are left out of what the media probe shows FFmpeg.
        {"crafted", "long-comment.jpg", MinimalJpeg(JpegSegment(0xFE, std::string(300, 'c')))},
        {"crafted", "empty.zip", qe_repair_report_tests::EmptyZip()},
        {"crafted", "hello.txt", "hello"},
        {"crafted", "page.html", "<!DOCTYPE html><html><body>x</body></html>"},
        {"crafted", "image.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
}

bool WriteSeed(const fs::path& dir, const std::string& name, const std::string& bytes)
{
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code error;
    fs::create_directories(root, error);
    const fs::path scratch = root / ".scratch";
    fs::create_directories(scratch, error);

    std::vector<SampleFile> files = qe_repair_report_bench::MakeMediaSamples(scratch);
    fs::remove_all(scratch, error);
    for (const auto& doc : qe_repair_report_tests::MakeDocumentSamples())
        files.push_back({doc.folder, doc.name, doc.bytes});
    for (SampleFile& crafted : CraftedFiles())
        files.push_back(std::move(crafted));
    // Every real JPEG once more behind a long comment, so the fuzzer reaches the decoder through
    // the probe's view of the file.
    const size_t count = files.size();
    for (size_t i = 0; i < count; ++i) {
        const SampleFile& file = files[i];
        if (file.name.size() > 4 && file.name.ends_with(".jpg") && file.bytes.size() > 2 &&
            file.folder != "crafted") {
            files.push_back({file.folder, "long-comment-" + file.name,
                             qe_fixtures::Concat({std::string_view(file.bytes).substr(0, 2),
                                                  qe_fixtures::JpegSegment(0xFE, std::string(300, 'c')),
                                                  std::string_view(file.bytes).substr(2)})});
        }
    }

    int written = 0;
    for (const qe_repair_report_fuzz::FuzzFamily& family : qe_repair_report_fuzz::FuzzFamilies()) {
        const std::vector<std::string> extensions =
            qe_repair_report_fuzz::FamilyExtensions(family.name);
        const fs::path dir = root / std::string(family.name);
        fs::create_directories(dir, error);
        for (const SampleFile& file : files) {
            const std::string extension = file.name.substr(file.name.rfind('.') + 1);
            const std::string input =
                qe_repair_report_fuzz::EncodeInput(extensions, extension, file.bytes);
            if (input.empty() || input.size() > kMaxSeedBytes)
                continue;
            if (!WriteSeed(dir, file.folder + "-" + file.name, input))
                return 1;
            ++written;
        }
        // A near-empty file of every extension points the fuzzer at every parser.
        for (const std::string& extension : extensions) {
            const std::string input = qe_repair_report_fuzz::EncodeInput(
                extensions, extension, std::string(16, '\0'));
            if (!WriteSeed(dir, "zeros." + extension, input))
                return 1;
            ++written;
        }
    }
    std::printf("%d seeds written below %s\n", written, root.c_str());
    return 0;
}
