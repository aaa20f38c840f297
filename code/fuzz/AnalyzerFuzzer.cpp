// One libFuzzer target per parser family (MQ_FUZZ_FAMILY names it, see FuzzInput.h). Each
// input becomes a file in a private folder of this process, which the analyzer then inspects
// as it would a user's damaged file. Any crash, sanitizer report or broken invariant of the
// report aborts, so libFuzzer keeps the input.
//
// "analyze" goes through the C entry point exactly as a host does: a 16-byte buffer first (too
// small for any report, so a size query), then a buffer of the size asked, and the report must
// be JSON with a damage percent from 0 to 100. The family targets call the driver directly and
// check the same invariants on the record, which saves the second analysis per input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AnalysisDriver.h"
#include "FuzzInput.h"
#include "QeRepairReportSDK.h"
#include "ReportScoring.h"

#ifndef MQ_FUZZ_FAMILY
#error "MQ_FUZZ_FAMILY names the family this target fuzzes"
#endif

namespace {

// The analyzer's budget per input: long enough for any small file, short enough that a
// deadline the analyzer ignores shows as a libFuzzer time-out (-timeout=10).
constexpr uint32_t kTimeoutMs = 1000;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz invariant broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A folder only this process writes to, removed when the fuzzer exits normally.
class PrivateFolder {
public:
    PrivateFolder()
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "mendquill-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            Fail("mkdtemp", pattern);
        m_path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::string WriteInput(const std::string& extension, const uint8_t* data, size_t size)
{
    static PrivateFolder folder;
    const std::string path = (folder.path() / ("input." + extension)).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        Fail("open", path);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            Fail("write", path);
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

void CheckReportJson(const std::string& report)
{
    const nlohmann::json json = nlohmann::json::parse(report, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        Fail("report is not a JSON object", report);
    const auto percent = json.find("damagePercent");
    if (percent == json.end() || !percent->is_number_integer())
        Fail("damagePercent missing", report);
    const int64_t value = percent->get<int64_t>();
    if (value < 0 || value > 100)
        Fail("damagePercent out of range", report);
    const auto issues = json.find("issues");
    if (issues == json.end() || !issues->is_array())
        Fail("issues missing", report);
}

// The host's sequence: a size query through a short buffer, then the size asked.
void AnalyzeThroughExport(const std::string& path)
{
    qe_repair_report_options options{};
    options.structSize = sizeof options;
    options.timeoutMs = kTimeoutMs;

    // The bytes past the terminating zero the library may write must stay untouched.
    char small[16 + 8];
    std::memset(small, 0x5A, sizeof small);
    size_t required = 0;
    int32_t result = qe_repair_report_analyze(path.c_str(), &options, small, 16, &required);
    if (result != QE_REPAIR_REPORT_BUFFER_TOO_SMALL)
        Fail("size query", std::to_string(result));
    for (size_t i = 0; i < sizeof small; ++i) {
        if (small[i] != 0x5A)
            Fail("short buffer written", std::to_string(i));
    }
    if (required <= 16)
        Fail("size asked", std::to_string(required));

    // Every call analyses afresh; a run the budget cut short may give a report of another size,
    // so a second "too small" is fine as long as it asks for a different size.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<char> out(required + 8, '\x5A');
        const size_t given = required;
        result = qe_repair_report_analyze(path.c_str(), &options, out.data(), given, &required);
        if (result == QE_REPAIR_REPORT_OK) {
            const size_t length = strnlen(out.data(), given);
            if (length + 1 != required || required > given)
                Fail("report length", std::to_string(length) + " for " + std::to_string(required));
            for (size_t i = given; i < out.size(); ++i) {
                if (out[i] != '\x5A')
                    Fail("written past the buffer", std::to_string(i));
            }
            CheckReportJson(std::string(out.data(), length));
            return;
        }
        if (result != QE_REPAIR_REPORT_BUFFER_TOO_SMALL || required == given)
            Fail("analysis with the size asked", std::to_string(result));
    }
    Fail("report size never settled", std::to_string(required));
}

void AnalyzeThroughDriver(const std::string& path)
{
    qe_repair_report::Options options;
    options.timeoutMs = kTimeoutMs;
    qe_repair_report::Analysis analysis;
    const int result = qe_repair_report::AnalyzeFile(path, options, analysis);
    if (result != qe_repair_report::kDriverOk)
        Fail("driver result", std::to_string(result));
    if (analysis.damagePercent < 0 || analysis.damagePercent > 100)
        Fail("damagePercent out of range", std::to_string(analysis.damagePercent));
    CheckReportJson(qe_repair_report::ToJson(analysis));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<std::string> extensions =
        qe_repair_report_fuzz::FamilyExtensions(MQ_FUZZ_FAMILY);
    qe_repair_report_fuzz::DecodedInput input;
    if (!qe_repair_report_fuzz::DecodeInput(extensions, data, size, input))
        return 0;
    const std::string path = WriteInput(input.extension, input.data, input.size);
    if (std::string_view(MQ_FUZZ_FAMILY) == "analyze")
        AnalyzeThroughExport(path);
    else
        AnalyzeThroughDriver(path);
    return 0;
}
