// The report analyzer's benchmark. Not run by the tests: speed and memory are measured here.
//
//   QeRepairReportBench --make-samples DIR
//       writes DIR/sparse/ (1 MiB, 64 MiB and 1 GiB files, 16 MiB images, a hostile co64),
//       DIR/good/, DIR/damaged/ and the out-of-reach folders DIR/damaged-*/ (media, PDF and
//       document samples made from the test fixtures).
//   QeRepairReportBench [--runs N] [--timeout-ms MS] [--no-tools] [--verbose] DIR
//       analyses every file below DIR and prints, per folder and extension, the files, the
//       median and worst milliseconds per file and the peak resident memory of the process that
//       analysed them (each group runs in a child of its own, so its peak is its own). For
//       good/, damaged/ and damaged-*/ it also counts detections and false alarms, beside the
//       reference tools on the same files: `ffprobe -v error` for media, `qpdf --check` for PDF,
//       `unzip -tq` for ZIP packages, each run directly, without a shell; and the PNG files'
//       median beside `pngcheck -q` on the same files (skipped with a message without it).
//   QeRepairReportBench --dump-reports [--timeout-ms MS] DIR
//       prints, for every file below DIR in path order, one line: its path below DIR, the
//       driver's result, the whole analysis record but its elapsed time, and the JSON report.
//       Two trees' lines compare byte for byte, so a change that must not alter any verdict
//       can be checked on the samples and the fuzz seeds (give a budget the slowest file meets).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <nlohmann/json.hpp>

#include "AnalysisDriver.h"
#include "DocumentSamples.h"
#include "LargeSamples.h"
#include "MediaSamples.h"
#include "RepairReport.h"
#include "ReportScoring.h"

// POSIX leaves it to the program to declare this; RunTool hands it on so that the tools get the
// same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Settings {
    // At least 1, which main enforces: AnalyzeOne takes the largest element of its list of times
    // and needs one to be there.
    int runs = 3;
    uint32_t timeoutMs = 0;  // 0: the library's default
    bool tools = true;
    bool verbose = false;  // one line per file with both verdicts
    bool dumpReports = false;
};

// Filled in stages: Run sets the path, folder, extension and size, AnalyzeGroup the measurements
// and the verdict, and RunReference the tool fields. Later stages read what earlier ones left, so
// their order in Run matters.
struct FileResult {
    fs::path path;
    std::string folder;
    std::string extension;
    uint64_t size = 0;
    double medianMs = 0;
    double worstMs = 0;
    bool detected = false;
    std::string status;
    uint64_t bytesRead = 0;
    // Stays -1 when no analysis result reached the parent process.
    int result = -1;
    // The reference tool, when one applies.
    std::string tool;
    bool toolDetected = false;
    double toolMedianMs = 0;
};

// Takes a copy because it sorts. {4, 1, 3} gives 3 and {4, 1, 3, 2} gives 2.5; an empty list gives
// 0, so a table row without timings still prints.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The steady clock does not jump when the system time is set.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- the analyzer, in a child per group --------------------------------------------------------

void AnalyzeOne(FileResult& file, const Settings& settings)
{
    qe_repair_report::Options options;
    if (settings.timeoutMs != 0)
        options.timeoutMs = settings.timeoutMs;
    std::vector<double> times;
    for (int run = 0; run < settings.runs; ++run) {
        // A fresh record for each run, so that no findings carry over from the run before.
        qe_repair_report::Analysis analysis;
        const auto start = Clock::now();
        file.result = qe_repair_report::AnalyzeFile(file.path.string(), options, analysis);
        times.push_back(MsSince(start));
        // The verdict comes from the first run; later runs add their times and overwrite result.
        if (run == 0) {
            file.detected = !analysis.findings.empty();
            file.status = analysis.status;
            file.bytesRead = analysis.bytesRead;
        }
    }
    file.medianMs = Median(times);
    file.worstMs = *std::max_element(times.begin(), times.end());
}

// Runs the group in a child and returns its peak resident set in KiB (0 when unknown).
long AnalyzeGroup(std::vector<FileResult*>& files, const Settings& settings)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 0;
    // Empties the stdio buffers before the fork, so the child does not start with its own copy of
    // text still waiting to be printed.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // Without a child the group is analysed in this process. The peak would then include
    // everything run before, so it is reported as unknown.
    if (child < 0) {
        for (FileResult* file : files)
            AnalyzeOne(*file, settings);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return 0;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // Lines are gathered and sent only once the whole group is done. A child that dies midway
        // sends nothing, and its files keep their initial values.
        std::string out;
        for (size_t i = 0; i < files.size(); ++i) {
            AnalyzeOne(*files[i], settings);
            std::ostringstream line;
            // The parent reads these fields back in the same order, split at whitespace, so status
            // has to be a single word. The stream prints doubles with six significant digits:
            // 1234.5678 arrives as 1234.57.
            line << i << ' ' << files[i]->medianMs << ' ' << files[i]->worstMs << ' '
                 << files[i]->detected << ' ' << files[i]->result << ' ' << files[i]->bytesRead
                 << ' ' << files[i]->status << '\n';
            out += line.str();
        }
        size_t written = 0;
        // A write to a pipe may take only part of the data, so the loop goes on from where the
        // last one stopped.
        while (written < out.size()) {
            const ssize_t n = ::write(pipeFds[1], out.data() + written, out.size() - written);
            if (n <= 0)
                ::_exit(1);
            written += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent had to close its copy of the write end first; while any copy is open, read never
    // reports the end of the data.
    std::string in;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    // Waiting comes after reading to the end. The other way round, a child with more output than
    // the pipe holds would block in write while the parent waits for it to exit. wait4 also
    // returns the resource usage of this one child, which keeps the groups' peaks apart.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    std::istringstream lines(in);
    size_t index = 0;
    FileResult parsed;
    int detected = 0;
    while (lines >> index >> parsed.medianMs >> parsed.worstMs >> detected >> parsed.result >>
           parsed.bytesRead >> parsed.status) {
        // The index is used to address the vector, so it is checked before use.
        if (index >= files.size())
            break;
        // Copies only what was measured; the path, folder, extension and size that Run set stay as
        // they are.
        FileResult& file = *files[index];
        file.medianMs = parsed.medianMs;
        file.worstMs = parsed.worstMs;
        file.detected = detected != 0;
        file.result = parsed.result;
        file.bytesRead = parsed.bytesRead;
        file.status = parsed.status;
    }
    // A failure is reported but does not stop the benchmark. front() is valid because Run creates
    // a group only when it adds a file to it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bench: the child analysing %s failed (status %d)\n",
                     files.front()->path.parent_path().c_str(), status);
    // Linux counts this in KiB.
    return usage.ru_maxrss;
}

// --- the reference tools -------------------------------------------------------------------------

struct ToolRun {
    bool ran = false;
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs argv[0] with the given arguments, collects what it prints and returns after it has ended.
// The caller must look at ran before trusting exitCode or output.
ToolRun RunTool(const std::vector<std::string>& argv)
{
    ToolRun run;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the tool. The copies made on descriptors 1 and 2
    // below do not inherit the flag, so they alone stay open there, and the read loop ends when
    // the tool exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // A tool that tries to read its input sees the end of the file instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which outlive the call; the list must end with a
    // null pointer.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    // Looks the program up in PATH. No shell sees the arguments, so spaces and quotes in file
    // names need no escaping.
    const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Reading goes on past the limit, or a talkative tool would block on a full pipe and never
        // exit. The size is tested before a block is added, so the text can reach 69631 bytes.
        if (run.output.size() < 65536)
            run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 127 is the usual sign that the program could not be executed. A tool ended by a
    // signal also leaves ran false, with the signal added to 128 as shells do: signal 9 gives 137.
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool HasLineStarting(const std::string& text, std::initializer_list<std::string_view> prefixes)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string_view prefix : prefixes) {
            // Searching backwards from position 0 can match only at the start of the line, so a
            // prefix in the middle of a message does not count, nor does one after leading blanks.
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
    }
    return false;
}

// The lookup is exact: an extension counts only if ExtensionOf returns it just as written here,
// without a dot and in lower case.
const std::set<std::string> kMediaExtensions = {"mp4", "mov", "mkv", "webm", "avi", "ts",
                                                "png", "jpg", "jpeg"};
// These are all ZIP archives inside, so one archive test serves them all.
const std::set<std::string> kPackageExtensions = {"docx", "xlsx", "pptx", "epub", "zip", "pages"};

std::string ToolFor(const std::string& extension)
{
    if (kMediaExtensions.count(extension) != 0)
        return "ffprobe";
    if (extension == "pdf")
        return "qpdf";
    if (kPackageExtensions.count(extension) != 0)
        return "unzip";
    // An empty name means that no reference applies; the tables then show "(none)" or a dash.
    return {};
}

// Non-zero exit counts as detected for every tool; ffprobe at -v error prints only errors, and
// a line of qpdf --check starting with WARNING or ERROR names damage it worked around.
void RunReference(FileResult& file, const Settings& settings)
{
    file.tool = ToolFor(file.extension);
    if (file.tool.empty())
        return;
    std::vector<std::string> argv;
    if (file.tool == "ffprobe")
        argv = {"ffprobe", "-v", "error", file.path.string()};
    else if (file.tool == "qpdf")
        argv = {"qpdf", "--check", file.path.string()};
    else
        argv = {"unzip", "-tq", file.path.string()};
    std::vector<double> times;
    for (int run = 0; run < settings.runs; ++run) {
        const auto start = Clock::now();
        const ToolRun result = RunTool(argv);
        times.push_back(MsSince(start));
        // The marked name is printed in the table in place of the tool's. The verdict and the time
        // keep their initial values, and the remaining runs are skipped.
        if (!result.ran) {
            file.tool += " (missing)";
            return;
        }
        if (run == 0) {
            file.toolDetected = result.exitCode != 0;
            // ffprobe can print errors and still exit with 0, so any output counts as a detection.
            if (file.tool == "ffprobe" && !result.output.empty())
                file.toolDetected = true;
            if (file.tool == "qpdf" && HasLineStarting(result.output, {"WARNING", "ERROR"}))
                file.toolDetected = true;
        }
    }
    file.toolMedianMs = Median(times);
}

// PNG files beside pngcheck: the checker a user would pick for PNG, timed as a whole process
// (start-up included, as a user meets it) on the same files as the analyzer's in-call time.
void ComparePngWithPngcheck(const std::vector<FileResult>& files, const Settings& settings)
{
    std::map<std::string, std::vector<const FileResult*>> byFolder;
    for (const FileResult& file : files) {
        // Files the analyzer could not process are left out on both sides, so both medians cover
        // the same set. Needs the results of AnalyzeGroup, hence its place in Run.
        if (file.extension == "png" && file.result == qe_repair_report::kDriverOk)
            byFolder[file.folder].push_back(&file);
    }
    if (byFolder.empty())
        return;
    std::printf("\nPNG beside pngcheck (its whole process, the same files)\n");
    if (!settings.tools) {
        std::printf("skipped (--no-tools)\n");
        return;
    }
    std::printf("%-18s %6s %12s %18s %10s %16s\n", "folder", "files", "ours ms", "pngcheck ms",
                "we flag", "pngcheck flags");
    std::vector<double> allOurs, allTheirs;
    for (const auto& [folder, group] : byFolder) {
        std::vector<double> ours, theirs;
        int weFlag = 0, theyFlag = 0;
        for (const FileResult* file : group) {
            std::vector<double> times;
            bool flagged = false;
            for (int run = 0; run < settings.runs; ++run) {
                const auto start = Clock::now();
                const ToolRun result = RunTool({"pngcheck", "-q", file->path.string()});
                times.push_back(MsSince(start));
                // Missing once means missing for every file, so the whole comparison ends here.
                if (!result.ran) {
                    std::printf("pngcheck is not installed (Debian package pngcheck): the "
                                "comparison is skipped\n");
                    return;
                }
                // Overwritten on each run, so the last run decides.
                flagged = result.exitCode != 0;
            }
            // Each file adds one median per side; the row then shows the median of those, so a
            // single slow run weighs little.
            ours.push_back(file->medianMs);
            theirs.push_back(Median(times));
            // A bool adds 0 or 1, which makes the sum a count.
            weFlag += file->detected;
            theyFlag += flagged;
        }
        allOurs.insert(allOurs.end(), ours.begin(), ours.end());
        allTheirs.insert(allTheirs.end(), theirs.begin(), theirs.end());
        std::printf("%-18s %6zu %12.2f %18.2f %10d %16d\n", folder.c_str(), group.size(),
                    Median(ours), Median(theirs), weFlag, theyFlag);
    }
    // With a single folder this row would only repeat the one above. It is taken over all files,
    // not over the folders' medians, so larger folders weigh more.
    if (byFolder.size() > 1)
        std::printf("%-18s %6zu %12.2f %18.2f\n", "all", allOurs.size(), Median(allOurs),
                    Median(allTheirs));
}

// --- the report ------------------------------------------------------------------------------

std::string SizeText(uint64_t bytes)
{
    char text[32];
    // The largest unit that gives at least 1.0 is used: 64 MiB prints as "64.0 MiB", 1536 bytes as
    // "1.5 KiB".
    if (bytes >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
    else if (bytes >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ull << 20));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    return text;
}

int Run(const fs::path& root, const Settings& settings)
{
    std::vector<FileResult> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        FileResult file;
        file.path = it->path();
        const fs::path relative = fs::relative(file.path, root, error);
        // Only the first part of the path below root counts: damaged/a/b.pdf belongs to "damaged",
        // and a file directly in root to ".".
        file.folder = relative.has_parent_path() ? relative.begin()->string() : ".";
        file.extension = qe_repair_report::ExtensionOf(file.path.string());
        file.size = it->file_size(error);
        files.push_back(std::move(file));
    }
    if (files.empty()) {
        std::fprintf(stderr, "bench: no files below %s\n", root.c_str());
        return 1;
    }
    // Directory order is not defined. Sorting gives the same rows in the same order on every run.
    std::sort(files.begin(), files.end(), [](const FileResult& a, const FileResult& b) {
        return std::tie(a.folder, a.extension, a.path) < std::tie(b.folder, b.extension, b.path);
    });

    std::map<std::pair<std::string, std::string>, std::vector<FileResult*>> groups;
    // The groups hold pointers into files, so from here on that vector must not grow or be sorted
    // again.
    for (FileResult& file : files)
        groups[{file.folder, file.extension}].push_back(&file);

    // The 5000 ms is plain text, not read from Options, so it has to be kept equal to the
    // library's default by hand.
    std::printf("Analyzer benchmark of %s: %zu files, %d run%s per file, budget %s\n\n",
                root.c_str(), files.size(), settings.runs, settings.runs == 1 ? "" : "s",
                settings.timeoutMs == 0 ? "5000 ms (default)"
                                        : (std::to_string(settings.timeoutMs) + " ms").c_str());
    std::printf("%-18s %-6s %6s %10s %10s %13s\n", "folder", "ext", "files", "median ms",
                "worst ms", "peak RSS MiB");
    long overallPeak = 0;
    for (auto& [key, group] : groups) {
        // Fills in the FileResult entries behind the pointers; everything printed from here on
        // relies on that.
        const long peakKiB = AnalyzeGroup(group, settings);
        overallPeak = std::max(overallPeak, peakKiB);
        std::vector<double> medians;
        double worst = 0;
        for (const FileResult* file : group) {
            medians.push_back(file->medianMs);
            // The slowest single run of any file in the group, while the median column is built
            // from the files' medians.
            worst = std::max(worst, file->worstMs);
        }
        std::printf("%-18s %-6s %6zu %10.2f %10.2f %13.1f\n", key.first.c_str(),
                    key.second.c_str(), group.size(), Median(medians), worst, peakKiB / 1024.0);
    }
    std::printf("highest peak RSS of any group: %.1f MiB\n", overallPeak / 1024.0);

    // Large files: one line each, so the cost per size shows.
    bool anyLarge = false;
    for (const FileResult& file : files) {
        // Files from 1 MiB up are listed wherever they are; those in sparse/ whatever their size.
        if (file.size < 1024 * 1024 && file.folder != "sparse")
            continue;
        if (!anyLarge) {
            std::printf("\nLarge files\n%-34s %10s %10s %10s %12s %s\n", "file", "size",
                        "median ms", "worst ms", "bytes read", "status");
            anyLarge = true;
        }
        std::printf("%-34s %10s %10.2f %10.2f %12s %s%s\n",
                    fs::relative(file.path, root, error).c_str(), SizeText(file.size).c_str(),
                    file.medianMs, file.worstMs, SizeText(file.bytesRead).c_str(),
                    file.status.c_str(), file.result != 0 ? " (not analysed)" : "");
    }

    ComparePngWithPngcheck(files, settings);

    // Detection against the reference tools.
    std::map<std::string, std::map<std::string, std::vector<FileResult*>>> byExtension;
    for (FileResult& file : files) {
        // The prefix test takes in damaged itself and every damaged-* folder; other folders are
        // timed but not scored.
        if (file.folder == "good" || file.folder.rfind("damaged", 0) == 0) {
            // With --no-tools the tool name stays empty, so the table shows no reference instead
            // of one that found nothing.
            if (settings.tools)
                RunReference(file, settings);
            byExtension[file.extension][file.folder].push_back(&file);
        }
    }
    if (byExtension.empty())
        return 0;
    std::printf("\nDetection: damaged/ files with at least one issue, false alarms on good/\n");
    std::printf("%-6s %-16s %5s %6s %8s %9s | %6s %8s %9s | %10s %10s\n", "ext", "reference",
                "good", "false", "damaged", "detected", "false", "detected", "", "ours ms",
                "theirs ms");
    for (auto& [extension, folders] : byExtension) {
        int good = 0, falseAlarms = 0, damaged = 0, detected = 0;
        int toolFalse = 0, toolDetected = 0;
        std::vector<double> ours, theirs;
        std::string tool;
        for (auto& [folder, group] : folders) {
            // The out-of-reach folders would lower the detection figures of both sides, so they
            // get a table of their own below.
            if (folder != "good" && folder != "damaged")
                continue;
            for (const FileResult* file : group) {
                // The last file's name stands for the row, which works because ToolFor chooses by
                // extension alone.
                tool = file->tool;
                ours.push_back(file->medianMs);
                // Files without a tool add no time, as their zeros would pull the median down.
                if (!file->tool.empty())
                    theirs.push_back(file->toolMedianMs);
                if (folder == "good") {
                    ++good;
                    falseAlarms += file->detected;
                    toolFalse += file->toolDetected;
                } else {
                    ++damaged;
                    detected += file->detected;
                    toolDetected += file->toolDetected;
                }
            }
        }
        // The reference columns hold either numbers or dashes, and printf needs a format of its
        // own for each. The headings above must keep the same widths.
        if (tool.empty())
            std::printf("%-6s %-16s %5d %6d %8d %9d | %6s %8s %9s | %10.2f %10s\n",
                        extension.c_str(), "(none)", good, falseAlarms, damaged, detected, "-",
                        "-", "", Median(ours), "-");
        else
            std::printf("%-6s %-16s %5d %6d %8d %9d | %6d %8d %9s | %10.2f %10.2f\n",
                        extension.c_str(), tool.c_str(), good, falseAlarms, damaged, detected,
                        toolFalse, toolDetected, "", Median(ours), Median(theirs));
    }

    if (settings.verbose) {
        std::printf("\nPer file (ours / reference tool)\n");
        for (auto& [extension, folders] : byExtension) {
            // Goes through all scored folders, the out-of-reach ones included.
            for (auto& [folder, group] : folders) {
                for (const FileResult* file : group)
                    std::printf("%-16s %-40s %-8s %s\n", folder.c_str(),
                                file->path.filename().c_str(),
                                file->detected ? "issues" : "clean",
                                file->tool.empty() ? "-"
                                : file->toolDetected ? "detected" : "clean");
            }
        }
    }

    bool anyApart = false;
    for (auto& [extension, folders] : byExtension) {
        for (auto& [folder, group] : folders) {
            if (folder == "good" || folder == "damaged")
                continue;
            // The heading waits for the first such folder, so nothing is printed when there is
            // none.
            if (!anyApart) {
                std::printf("\nListed apart: damage out of reach of these checks by design\n");
                std::printf("%-6s %-18s %6s %14s %16s\n", "ext", "folder", "files",
                            "we detected", "tool detected");
                anyApart = true;
            }
            int ours = 0, theirs = 0;
            for (const FileResult* file : group) {
                ours += file->detected;
                theirs += file->toolDetected;
            }
            std::printf("%-6s %-18s %6zu %14d %16d\n", extension.c_str(), folder.c_str(),
                        group.size(), ours, theirs);
        }
    }
    // Detection figures do not change the exit code: missed damage and false alarms are for the
    // reader to judge.
    return 0;
}

// Everything the analysis record holds but the time it took, which no two runs share.
nlohmann::ordered_json RecordJson(const qe_repair_report::Analysis& analysis)
{
    // The ordered type keeps keys in the order written here, so the same analysis gives the same
    // text. Enum values go out as plain numbers; renumbering an enum therefore shows up as a
    // difference between two dumps.
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const qe_repair_report::Finding& finding : analysis.findings) {
        findings.push_back({{"issueType", finding.issueType},
                            {"publicCode", finding.publicCode},
                            {"confidence", static_cast<int>(finding.confidence)},
                            {"severity", static_cast<int>(finding.severity)},
                            {"dimension", static_cast<int>(finding.dimension)},
                            {"kind", finding.kind},
                            {"order", finding.order},
                            {"evidence", finding.evidence}});
    }
    // A list made up only of pairs that start with a string becomes a JSON object. The fields are
    // named one by one, so a field added to Analysis is not compared until it is added here too.
    return {{"fileType", analysis.fileType},
            {"extension", analysis.extension},
            {"status", analysis.status},
            {"level", analysis.level},
            {"depth", analysis.depth},
            {"findings", findings},
            {"notes", analysis.notes},
            {"bytesRead", analysis.bytesRead},
            {"sampleCount", analysis.sampleCount},
            {"decodedSampleCount", analysis.decodedSampleCount},
            {"videoStreamCount", analysis.videoStreamCount},
            {"audioStreamCount", analysis.audioStreamCount},
            {"packetCount", analysis.packetCount},
            {"keyframeCount", analysis.keyframeCount},
            {"timestampErrorCount", analysis.timestampErrorCount},
            {"decodeErrorCount", analysis.decodeErrorCount},
            {"facts", analysis.facts},
            {"counts", analysis.counts},
            {"damagePercent", analysis.damagePercent},
            {"finishedStages", analysis.finishedStages},
            {"unfinishedStages", analysis.unfinishedStages},
            {"readLimitReached", analysis.readLimitReached}};
}

// Analyses each file once, in this process, and ignores the run count; nothing is timed.
int DumpReports(const fs::path& root, const Settings& settings)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    // A partial list would look like missing reports when two dumps are compared, so a failed walk
    // prints no report at all.
    if (error) {
        std::fprintf(stderr, "bench: cannot list %s\n", root.c_str());
        return 1;
    }
    // Two dumps can be compared line by line only if the files come in the same order.
    std::sort(files.begin(), files.end());
    qe_repair_report::Options options;
    if (settings.timeoutMs != 0)
        options.timeoutMs = settings.timeoutMs;
    for (const fs::path& path : files) {
        qe_repair_report::Analysis analysis;
        const int result = qe_repair_report::AnalyzeFile(path.string(), options, analysis);
        // The path is printed relative to root so that trees in different places give equal lines.
        // A dash stands for the report when the driver did not succeed. The temporary strings
        // behind c_str() live until printf returns.
        std::printf("%s\t%d\t%s\t%s\n", path.lexically_relative(root).c_str(), result,
                    RecordJson(analysis).dump().c_str(),
                    result == qe_repair_report::kDriverOk
                        ? qe_repair_report::ToJson(analysis).c_str()
                        : "-");
    }
    return 0;
}

int MakeSamples(const fs::path& root)
{
    std::error_code error;
    fs::create_directories(root, error);
    // Lies below root, so it must be gone before a benchmark walks the folder, or leftovers would
    // be counted as samples.
    const fs::path scratch = root / ".scratch";
    fs::create_directories(scratch, error);
    bool ok = qe_repair_report_bench::WriteLargeSamples(root / "sparse", scratch);
    // The call stands before "&& ok" so that the media samples are written even when the large
    // ones failed; the failure still reaches the exit code.
    ok = qe_repair_report_bench::WriteSamples(
             root, qe_repair_report_bench::MakeMediaSamples(scratch)) && ok;
    qe_repair_report_tests::WriteDocumentSamples(root);
    // Done before the result is looked at, so the scratch folder is cleared after a failure too.
    fs::remove_all(scratch, error);
    if (!ok) {
        std::fprintf(stderr, "bench: some samples could not be written below %s\n", root.c_str());
        return 1;
    }
    std::printf("samples written below %s\n", root.c_str());
    return 0;
}

void Usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s --make-samples DIR\n"
                 "       %s [--runs N] [--timeout-ms MS] [--no-tools] [--verbose] DIR\n"
                 "       %s --dump-reports [--timeout-ms MS] DIR\n",
                 self, self, self);
}

}  // namespace

// Exit codes: 0 for success, 1 when the work failed or found no files, 2 for a wrong command line.
int main(int argc, char** argv)
{
    Settings settings;
    std::optional<fs::path> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts at once, so options before it have no effect and arguments after the folder are not
        // read. An option that lacks its value fails the i + 1 test, here and below, and ends in
        // the usage text.
        if (arg == "--make-samples" && i + 1 < argc)
            return MakeSamples(argv[++i]);
        // atoi turns text that is not a number into 0, which is raised to 1 here. A timeout of 0,
        // in contrast, is kept and means the library's default.
        if (arg == "--runs" && i + 1 < argc)
            settings.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--timeout-ms" && i + 1 < argc)
            settings.timeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--no-tools")
            settings.tools = false;
        else if (arg == "--verbose")
            settings.verbose = true;
        else if (arg == "--dump-reports")
            settings.dumpReports = true;
        else if (!arg.empty() && arg[0] != '-' && !folder)
            folder = arg;
        else {
            // Reached by unknown options, options without their value, and a second folder.
            Usage(argv[0]);
            return 2;
        }
    }
    if (!folder) {
        Usage(argv[0]);
        return 2;
    }
    // FFmpeg describes every damaged sample on stderr; the tables are what matters here.
    av_log_set_level(AV_LOG_QUIET);
    // The log level is set before any fork, so the children that analyse the groups inherit it.
    return settings.dumpReports ? DumpReports(*folder, settings) : Run(*folder, settings);
}
