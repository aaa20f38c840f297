// The media probe shares FFmpeg's process-wide settings with its host: its log lines stay out of
// the host's stderr while the host's own lines and level are untouched, no single block FFmpeg
// reserves for a forged header exceeds the cap, and the file FFmpeg reads is the one the probe
// checked, even when its name is swapped in between.
#include "MediaProbe.h"
#include "QeRepairReportSDK.h"
#include "TestPaths.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "../common/TempFolder.h"
#include "MediaFixtures.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;

int32_t AnalyzeReport(const std::string& path, std::string* report = nullptr)
{
    std::vector<char> out(65536);
    size_t required = 0;
    const int32_t result = qe_repair_report_analyze(path.c_str(), nullptr, out.data(), out.size(), &required);
    if (report != nullptr && result == QE_REPAIR_REPORT_OK)
        *report = out.data();
    return result;
}

// A playable clip with bytes in its middle overwritten: its decoders complain.
std::string DamagedClip(const TempFolder& folder)
{
    const std::string path = folder / "damaged.mp4";
    MediaFixtures::Mpeg4Spec clip;
    clip.seconds = 2;
    if (!MediaFixtures::WriteVideo(path, clip))
        return {};
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekp(size / 2);
    const std::string noise(static_cast<size_t>(size / 8), '\x5a');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    return file.good() ? path : std::string();
}

// What fd 2 received while run ran.
template <typename Run>
std::string StderrOf(Run run)
{
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    if (capture == nullptr || saved < 0 || ::dup2(::fileno(capture), STDERR_FILENO) < 0)
        return "capture failed";
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        text.append(buffer, n);
    std::fclose(capture);
    return text;
}

TEST(FfmpegHost, TheProbeWritesNothingToStderrAndLeavesTheHostsLogAlone)
{
    TempFolder folder;
    const std::string damaged = DamagedClip(folder);
    ASSERT_FALSE(damaged.empty());
    const std::string garbage = folder.write("noise.mp4", std::string(4096, '\x5a'));
    const int hostLevel = av_log_get_level();
    av_log_set_level(AV_LOG_DEBUG);
    const std::string written = StderrOf([&] {
        EXPECT_EQ(AnalyzeReport(damaged), QE_REPAIR_REPORT_OK);
        EXPECT_EQ(AnalyzeReport(garbage), QE_REPAIR_REPORT_OK);
    });
    EXPECT_EQ(written, "");
    EXPECT_EQ(av_log_get_level(), AV_LOG_DEBUG);
    // The host's own FFmpeg lines still reach stderr as FFmpeg's default log writes them.
    const std::string hosts = StderrOf([] { av_log(nullptr, AV_LOG_ERROR, "a line of the host\n"); });
    av_log_set_level(hostLevel);
    EXPECT_EQ(hosts, "a line of the host\n");
}

// Fuzz inputs kept from a probe: byte 0 picked the extension, the rest is the file. Each header
// declares tables FFmpeg's MP4 demuxer reserved 1.2 to 1.5 GiB for inside avformat_open_input,
// whatever extension the file has.
struct KeptInput {
    const char* name;
    const char* file;
};

class KeptInputs : public ::testing::TestWithParam<KeptInput> {};

// The growth of the address space of a child process while it analyses path (VmPeak over the
// VmSize it started from), or -1. In a child, so that no earlier test's peak hides it.
long long AddressSpaceGrowth(const std::string& path)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const auto field = [](const char* name) {
            std::ifstream status("/proc/self/status");
            std::string line;
            const std::string prefix = std::string(name) + ":";
            while (std::getline(status, line)) {
                if (line.rfind(prefix, 0) == 0)
                    return std::stoll(line.substr(prefix.size())) * 1024;
            }
            return -1LL;
        };
        const long long start = field("VmSize");
        const bool clean = AnalyzeReport(path) == QE_REPAIR_REPORT_OK;
        const long long growth = clean && start >= 0 ? field("VmPeak") - start : -1;
        [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    long long growth = -1;
    if (child < 0 || ::read(pipeFds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(pipeFds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return growth;
}

TEST_P(KeptInputs, AreAnalysedCleanlyWithNoBlockAboveTheCap)
{
    std::ifstream in(std::string(mqSourceRoot()) + "/tests/code/Probes/kept/" + GetParam().file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(input.size(), 1u);
    TempFolder folder;
    const std::string path = folder.write("kept.mp4", input.substr(1));
    const long long growth = AddressSpaceGrowth(path);
    ASSERT_GE(growth, 0) << "the analysis did not answer cleanly";
    EXPECT_LT(growth, static_cast<long long>(kMaxFfmpegAllocation));
    std::string report;
    ASSERT_EQ(AnalyzeReport(path, &report), QE_REPAIR_REPORT_OK);
    EXPECT_NE(report.find("\"container_corrupt\""), std::string::npos) << report;
    // The cap stays in force for the rest of the process.
    void* block = av_malloc(kMaxFfmpegAllocation + 1);
    EXPECT_EQ(block, nullptr);
    av_free(block);
}

INSTANTIATE_TEST_SUITE_P(Reservations, KeptInputs,
                         ::testing::Values(KeptInput{"png_97b", "reserve-97b.png"},
                                           KeptInput{"mp4_1588b", "reserve-1588b.mp4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What takes the probed file's name once the probe has checked it.
enum class Swap { Fifo, OtherFile };
Swap g_swap = Swap::Fifo;
int g_swaps = 0;

void SwapName(const std::string& path)
{
    testing::SetMediaOpenHook(nullptr);
    if (::unlink(path.c_str()) != 0)
        return;
    if (g_swap == Swap::Fifo) {
        if (::mkfifo(path.c_str(), 0600) != 0)
            return;
    } else {
        std::ofstream(path) << "not a video\n";
    }
    ++g_swaps;
}

class SwappedName : public ::testing::TestWithParam<Swap> {};

TEST_P(SwappedName, FfmpegReadsTheFileThatWasChecked)
{
    TempFolder folder;
    const std::string path = folder / "clip.mp4";
    MediaFixtures::Mpeg4Spec clip;
    clip.seconds = 2;
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, clip));
    Analysis analysis;
    analysis.fileType = "video";
    analysis.extension = "mp4";
    analysis.level = 1;
    g_swap = GetParam();
    g_swaps = 0;
    testing::SetMediaOpenHook(SwapName);
    const auto now = Deadline::Clock::now();
    EXPECT_TRUE(AnalyzeWithFfmpeg(path, Options{}, Deadline{now, now + std::chrono::seconds(30)}, analysis));
    testing::SetMediaOpenHook(nullptr);
    ASSERT_EQ(g_swaps, 1);
    EXPECT_EQ(analysis.notes, std::vector<std::string>{});
    EXPECT_EQ(analysis.sampleCount, 3);
    EXPECT_EQ(analysis.decodedSampleCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedName, ::testing::Values(Swap::Fifo, Swap::OtherFile),
                         [](const auto& info) { return info.param == Swap::Fifo ? "fifo" : "other_file"; });

}  // namespace
}  // namespace qe_repair_report
