/*
 * Drives the C interface of the repair report library from outside, with real files in a temporary
 * folder, and checks result codes, report text and what happens to the caller's memory. Most tests
 * go through Analyze, which fills the output with a marker byte and the size with a marker value,
 * so a write that should not happen becomes visible. Reports are compared as whole strings, so
 * field order and spacing count as part of the interface. The last test repeats the main calls
 * through dlopen and compares the loaded library with the copy linked into the test.
 */
#include "QeRepairReportSDK.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/TempFolder.h"
#include "RepairReport.h"

namespace {

using qe_repair_report_tests::TempFolder;

// Starting value for the required size. A test that still finds it afterwards knows the call
// returned without writing that output.
constexpr size_t kUntouched = 0xA5A5A5A5u;

// Outcome of one Analyze call. The report stays empty unless the result is QE_REPAIR_REPORT_OK,
// and required keeps kUntouched when the library did not set it.
struct Call {
    int32_t result;
    size_t required;
    std::string report;
};

Call Analyze(const std::string& path, const qe_repair_report_options* options = nullptr)
{
    Call call{0, kUntouched, {}};
    // The fill byte is not zero, so a report that lacked its terminator would not pass unnoticed
    // as a properly ended string.
    std::vector<char> out(4096, '\x7F');
    call.result = qe_repair_report_analyze(path.c_str(), options, out.data(), out.size(),
                                           &call.required);
    // Only a successful call leaves a terminated string behind. After a failure the buffer can
    // still be all 0x7F, and reading it as a C string would run past its end.
    if (call.result == QE_REPAIR_REPORT_OK)
        call.report = out.data();
    return call;
}

// Whole reports, as other hosts compare them.
TEST(AnalyzerExport, ReportsByteForByte)
{
    TempFolder folder;
    struct Case {
        const char* name;
        const char* content;
        const char* report;
    };
    // The expected text also fixes the order of the issues: the empty PDF lists content_damaged
    // before header_corrupt. A file without findings still carries an empty issues array and a
    // damagePercent of 0.
    const Case cases[] = {
        {"empty.mp4", "",
         R"({"schemaVersion":3,"fileType":"video","damagePercent":40,"issues":[{"code":"stream_incomplete","dimension":"content","confidence":"high","severity":"critical"}]})"},
        {"empty.png", "",
         R"({"schemaVersion":3,"fileType":"image","damagePercent":40,"issues":[{"code":"data_incomplete","dimension":"content","confidence":"high","severity":"critical"}]})"},
        {"hello.txt", "hello",
         R"({"schemaVersion":3,"fileType":"document","damagePercent":0,"issues":[]})"},
        {"empty.pdf", "",
         R"({"schemaVersion":3,"fileType":"document","damagePercent":65,"issues":[{"code":"content_damaged","dimension":"content","confidence":"high","severity":"critical"},{"code":"header_corrupt","dimension":"header","confidence":"high","severity":"critical"}]})"},
    };
    for (const Case& c : cases) {
        const Call call = Analyze(folder.write(c.name, c.content));
        ASSERT_EQ(call.result, QE_REPAIR_REPORT_OK) << c.name;
        EXPECT_EQ(call.report, c.report) << c.name;
        // The required size counts the terminating NUL, hence the extra one.
        EXPECT_EQ(call.required, call.report.size() + 1);
        EXPECT_TRUE(nlohmann::json::accept(call.report));
    }
}

// Follows the two-step use by a host: ask for the size with a null buffer of size 0, allocate,
// then call again. The size query reports BUFFER_TOO_SMALL rather than OK, yet it still sets the
// required size.
TEST(AnalyzerExport, SizeQueryThenExactBufferThenOneByteShort)
{
    TempFolder folder;
    const std::string path = folder.write("empty.pdf", "");
    size_t required = 0;
    ASSERT_EQ(qe_repair_report_analyze(path.c_str(), nullptr, nullptr, 0, &required),
              QE_REPAIR_REPORT_BUFFER_TOO_SMALL);
    ASSERT_GT(required, 1u);

    std::vector<char> exact(required, '\x7F');
    size_t again = 0;
    ASSERT_EQ(qe_repair_report_analyze(path.c_str(), nullptr, exact.data(), exact.size(), &again),
              QE_REPAIR_REPORT_OK);
    EXPECT_EQ(again, required);
    EXPECT_EQ(exact.back(), '\0');
    // Together with the NUL in the last byte, this shows that the text fills the buffer exactly
    // and has no earlier terminator.
    EXPECT_EQ(std::strlen(exact.data()), required - 1);

    // Being one byte short must not produce a cut-off report. The call writes nothing to the
    // buffer but still returns the full size, so the host can retry.
    std::vector<char> shorter(required - 1, '\x7F');
    size_t third = 0;
    EXPECT_EQ(qe_repair_report_analyze(path.c_str(), nullptr, shorter.data(), shorter.size(),
                                       &third),
              QE_REPAIR_REPORT_BUFFER_TOO_SMALL);
    EXPECT_EQ(third, required);
    EXPECT_EQ(shorter, std::vector<char>(required - 1, '\x7F'));

    // A buffer of 16 bytes is too short for any report.
    char small[16];
    std::memset(small, 0x7F, sizeof small);
    EXPECT_EQ(qe_repair_report_analyze(path.c_str(), nullptr, small, sizeof small, &third),
              QE_REPAIR_REPORT_BUFFER_TOO_SMALL);
    for (char byte : small)
        EXPECT_EQ(byte, '\x7F');
}

// The cases share one output buffer and one size variable, so a single check after the loop shows
// that no case wrote to either of them.
TEST(AnalyzerExport, ArgumentErrorsComeFirstAndTouchNothing)
{
    TempFolder folder;
    const std::string path = folder.write("ok.txt", "hello");
    char out[256];
    size_t required = kUntouched;
    std::memset(out, 0x7F, sizeof out);

    struct Case {
        const char* name;
        const char* path;
        char* out;
        size_t outSize;
        size_t* required;
    };
    // A null buffer is refused here because its size is 1; with size 0 it would be a size query.
    // The last row combines a missing file with a null size pointer and expects INVALID_ARGUMENT,
    // so arguments must be checked before the path is looked up.
    const Case cases[] = {
        {"null_path", nullptr, out, sizeof out, &required},
        {"empty_path", "", out, sizeof out, &required},
        {"null_required", path.c_str(), out, sizeof out, nullptr},
        {"null_out_with_size", path.c_str(), nullptr, 1, &required},
        {"missing_file_but_null_required", "/no/such/file.mp4", out, sizeof out, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qe_repair_report_analyze(c.path, nullptr, c.out, c.outSize, c.required),
                  QE_REPAIR_REPORT_INVALID_ARGUMENT)
            << c.name;
    }
    EXPECT_EQ(required, kUntouched);
    for (char byte : out)
        EXPECT_EQ(byte, '\x7F');
}

TEST(AnalyzerExport, OptionsRecord)
{
    TempFolder folder;
    const std::string path = folder.write("empty.pdf", "");
    const std::string defaults = Analyze(path).report;

    // structSize below 24 is refused before anything else.
    qe_repair_report_options shortRecord{16, 0, 0, 0, 0};
    const Call refused = Analyze(path, &shortRecord);
    EXPECT_EQ(refused.result, QE_REPAIR_REPORT_INVALID_ARGUMENT);
    // Unlike a buffer that is too small, a refused record leaves the required size unset.
    EXPECT_EQ(refused.required, kUntouched);

    // All counts zero behaves like no record at all.
    qe_repair_report_options zeros{sizeof(qe_repair_report_options), 0, 0, 0, 0};
    EXPECT_EQ(Analyze(path, &zeros).report, defaults);

    // A longer record from a newer host: only the first 24 bytes are read, from any alignment.
    alignas(8) unsigned char storage[1 + 32];
    // The record starts at storage + 1, an odd address. Its 8-byte size field is followed by four
    // 4-byte counts, which makes 24 bytes, and the remaining 8 of the declared 32 stay 0xEE. A
    // library that read those as settings, or demanded that they be zero, could fail the
    // comparison below.
    std::memset(storage, 0xEE, sizeof storage);
    const uint64_t size = 32;
    const uint32_t counts[4] = {1000, 2, 1, 0};
    std::memcpy(storage + 1, &size, sizeof size);
    std::memcpy(storage + 9, counts, sizeof counts);
    const auto* unaligned = reinterpret_cast<const qe_repair_report_options*>(storage + 1);
    EXPECT_EQ(Analyze(path, unaligned).report, defaults);
}

// Each row: what a path names, and the result code it gets.
TEST(AnalyzerExport, PathsAndNames)
{
    TempFolder folder;
    const std::string good = folder.write("good.mp4", "");
    const std::string fifo = folder / "pipe.mp4";
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    // The library has to recognise the file type without waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = folder / "dangling.mp4";
    ASSERT_EQ(::symlink((folder / "nowhere.mp4").c_str(), dangling.c_str()), 0);
    const std::string link = folder / "link.mp4";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    std::filesystem::create_directories(folder / "folder.mp4");
    // Must exist before the table below is built, because one row writes a file inside it. The dot
    // in this folder name must not be taken for the file's extension.
    std::filesystem::create_directories(folder / "a.mp4dir");

    struct Case {
        const char* name;
        std::string path;
        int32_t result;
    };
    // The last extension decides, so movie.MP4.bak counts as bak. A name that merely starts with a
    // dot has no extension, and upper case is accepted. Links are followed: one to a regular file
    // succeeds, while one to a missing target is reported like a missing file.
    const Case cases[] = {
        {"folder", folder / "folder.mp4", QE_REPAIR_REPORT_NOT_A_FILE},
        {"missing", folder / "missing.mp4", QE_REPAIR_REPORT_NOT_A_FILE},
        {"fifo", fifo, QE_REPAIR_REPORT_NOT_A_FILE},
        {"character_device", "/dev/null", QE_REPAIR_REPORT_NOT_A_FILE},
        {"dangling_link", dangling, QE_REPAIR_REPORT_NOT_A_FILE},
        {"link_to_file", link, QE_REPAIR_REPORT_OK},
        {"suffix_after_extension", folder.write("movie.MP4.bak", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"no_dot", folder.write("movie", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"leading_dot_only", folder.write(".mp4", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"dot_in_folder_only", folder.write("a.mp4dir/file", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"double_extension", folder.write("archive.tar.gz", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"audio", folder.write("song.mp3", ""), QE_REPAIR_REPORT_UNSUPPORTED},
        {"upper_case", folder.write("MOVIE.AVI", ""), QE_REPAIR_REPORT_OK},
    };
    for (const Case& c : cases) {
        const Call call = Analyze(c.path);
        EXPECT_EQ(call.result, c.result) << c.name;
        if (c.result != QE_REPAIR_REPORT_OK) {
            EXPECT_EQ(call.required, kUntouched) << c.name;
        }
    }
}

TEST(AnalyzerExport, BackslashesSeparateComponents)
{
    TempFolder folder;
    // On POSIX systems a backslash is an ordinary character in a file name. The extension must
    // still be found after the last dot and matched despite its upper case.
    const Call call = Analyze(folder.write("C:\\x\\PHOTO.JPG", ""));
    ASSERT_EQ(call.result, QE_REPAIR_REPORT_OK);
    EXPECT_NE(call.report.find(R"("fileType":"image")"), std::string::npos);
}

TEST(AnalyzerExport, UnreadableFileIsAReadFailure)
{
    // Permission bits do not stop root, so the read would succeed and the expected failure could
    // not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TempFolder folder;
    const std::string path = folder.write("locked.pdf", "%PDF-");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const Call call = Analyze(path);
    EXPECT_EQ(call.result, QE_REPAIR_REPORT_READ_FAILED);
    EXPECT_EQ(call.required, kUntouched);
}

// Has the signature of pread and fails as a broken disk would, with -1 and errno set to EIO.
ssize_t FailingDisk(int, void*, size_t, off_t)
{
    errno = EIO;
    return -1;
}

TEST(AnalyzerExport, DiskErrorIsAReadFailure)
{
    TempFolder folder;
    const std::string path = folder.write("clip.mp4", "data");
    qe_repair_report::testing::SetPreadFunction(&FailingDisk);
    const Call call = Analyze(path);
    // The hook is taken out before any check runs, so a failing expectation cannot leave it in
    // place for later tests.
    qe_repair_report::testing::SetPreadFunction(nullptr);
    EXPECT_EQ(call.result, QE_REPAIR_REPORT_READ_FAILED);
    EXPECT_EQ(call.required, kUntouched);
}

TEST(AnalyzerExport, InitDeinitVersion)
{
    EXPECT_EQ(qe_repair_report_init("a", "b"), 0);
    // Both strings must be present and non-empty; null and empty are refused alike with 1.
    EXPECT_EQ(qe_repair_report_init("a", ""), 1);
    EXPECT_EQ(qe_repair_report_init("", "b"), 1);
    EXPECT_EQ(qe_repair_report_init(nullptr, "b"), 1);
    EXPECT_EQ(qe_repair_report_init("a", nullptr), 1);
    qe_repair_report_deinit();
    EXPECT_STREQ(qe_repair_report_version(), "2.0.0.0");
}

// The shared library as a host loads it: the four exports by name, and nothing else needed.
TEST(SharedLibrary, ExportsTheFourEntryPoints)
{
    const std::string library = std::string(mqBuildRoot()) + "/lib/libQeRepairReport.so";
    // RTLD_NOW resolves all undefined functions during loading, so a missing dependency fails here
    // and not at a later call. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();

    using AnalyzeFn = int32_t (*)(const char*, const qe_repair_report_options*, char*, size_t,
                                  size_t*);
    using InitFn = int32_t (*)(const char*, const char*);
    using DeinitFn = void (*)();
    using VersionFn = const char* (*)();
    // The function types are written by hand, and the compiler cannot compare them with the
    // library. They have to follow any change to the exported signatures.
    const auto analyze = reinterpret_cast<AnalyzeFn>(::dlsym(handle, "qe_repair_report_analyze"));
    const auto init = reinterpret_cast<InitFn>(::dlsym(handle, "qe_repair_report_init"));
    const auto deinit = reinterpret_cast<DeinitFn>(::dlsym(handle, "qe_repair_report_deinit"));
    const auto version = reinterpret_cast<VersionFn>(::dlsym(handle, "qe_repair_report_version"));
    // Stops the test before a call through a null pointer.
    ASSERT_TRUE(analyze && init && deinit && version);

    EXPECT_EQ(init("a", "b"), 0);
    EXPECT_EQ(init("a", ""), 1);
    deinit();
    EXPECT_STREQ(version(), "2.0.0.0");

    TempFolder folder;
    const std::string path = folder.write("empty.pdf", "");
    char out[512];
    size_t required = 0;
    ASSERT_EQ(analyze(path.c_str(), nullptr, out, sizeof out, &required), 0);
    EXPECT_STREQ(out, Analyze(path).report.c_str());
    // Plain numbers stand here in place of the enum names, so the values a host sees are pinned as
    // well: 0 for success, 4 for a buffer that is too small, 1 for a bad argument.
    EXPECT_EQ(analyze(path.c_str(), nullptr, nullptr, 0, &required), 4);
    EXPECT_EQ(analyze(nullptr, nullptr, nullptr, 0, &required), 1);

    // A mangled C++ name must not be found, which shows that this internal function is hidden from
    // hosts.
    EXPECT_EQ(::dlsym(handle, "_ZN16qe_repair_report6ToJsonERKNS_8AnalysisE"), nullptr);
    ::dlclose(handle);
}

}  // namespace
