#pragma once

// The records every stage of one analysis shares, and the three helpers they all use.
// One Options, Deadline and Analysis exist per call of qe_repair_report_analyze; they live on
// the calling thread for the length of the call and are never shared.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qe_repair_report {

// The caller's options with the defaults applied.
struct Options {
    uint32_t timeoutMs = 5000;
    uint32_t samplePoints = 3;
    uint32_t framesPerSample = 5;
    uint32_t reserved = 0;
};

// The time budget of one analysis on the monotonic clock. Every stage that loops asks Passed()
// and stops once it holds; nothing changes the record after it is made.
struct Deadline {
    using Clock = std::chrono::steady_clock;

    Clock::time_point start;
    Clock::time_point end;

    static Deadline FromNow(uint32_t timeoutMs);
    // Passed when the clock reads at or after end.
    bool Passed() const { return PassedAt(Clock::now()); }
    bool PassedAt(Clock::time_point now) const { return now >= end; }
};

enum class Confidence : int32_t { Low = 0, Medium = 1, High = 2 };
enum class Severity : int32_t { Minor = 0, Major = 1, Critical = 2 };
enum class Dimension : int32_t { Header = 0, Structure = 1, Content = 2, Metadata = 3 };

// One classified finding. (issueType, publicCode) identifies it within an Analysis.
struct Finding {
    std::string issueType;
    std::string publicCode;
    Confidence confidence = Confidence::Low;
    Severity severity = Severity::Minor;
    Dimension dimension = Dimension::Content;
    int32_t kind = 0;    // 0 signature/emptiness, 1 structure, 2 decoded or rendered content
    uint32_t order = 0;  // rank of the issue type among groups of equal severity and confidence
    std::vector<std::string> evidence;  // distinct evidence codes, in arrival order
};

// Everything one analysis learns. Only fileType, damagePercent and the grouped findings reach
// the JSON report; the rest stays inside the library for tests, tools and later stages.
struct Analysis {
    std::string fileType;   // "video", "image" or "document"; empty until the lookup succeeds
    std::string extension;  // lower-case, without the dot
    std::string status = "complete";  // "partial" once the time budget ran out
    int32_t level = 0;      // 0 signature only, 1 structure walked, 2 content sampled
    int32_t depth = 0;      // set by Score from level and status
    std::vector<Finding> findings;
    std::vector<std::string> notes;
    uint64_t bytesRead = 0;
    int32_t sampleCount = 0;
    int32_t decodedSampleCount = 0;
    int32_t videoStreamCount = 0;
    int32_t audioStreamCount = 0;
    uint64_t packetCount = 0;
    uint64_t keyframeCount = 0;
    uint64_t timestampErrorCount = 0;
    uint64_t decodeErrorCount = 0;
    int64_t elapsedMs = 0;
    std::map<std::string, bool> facts;
    std::map<std::string, uint64_t> counts;
    int32_t damagePercent = 0;
    // The driver's stages (the structure check, the probes) in the order they ran. A stage cut
    // short by the deadline or by a read limit counts as unfinished, and none of its findings
    // stand: a check that did not see the whole file cannot tell damage from the part it missed.
    std::vector<std::string> finishedStages;
    std::vector<std::string> unfinishedStages;
    // Set by a stage that stopped because it reached its read limit rather than the deadline.
    bool readLimitReached = false;
};

// Marks the analysis as cut short by its deadline: status "partial" and the note
// "analysis.timeout", once however often it is called.
void MarkTimeout(Analysis& analysis);

// Marks the analysis as cut short by a stage's read limit: status "partial", readLimitReached
// and the stage's note (once).
void MarkReadLimit(Analysis& analysis, const char* note);

// A read-only file with positional reads. It keeps no file position and no sticky error state,
// so one failed read never poisons the next; a file that failed to open fails every read.
class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Size seen when the file was opened; 0 for a file that failed to open.
    uint64_t size() const { return m_size; }

    // Reads up to length bytes at offset. Returns the number read (fewer only at the end of the
    // file) or -1 on a read error or when the file is not open. Interrupted reads are retried.
    int64_t readAt(uint64_t offset, void* buffer, size_t length) const;
    // True when exactly length bytes were read at offset.
    bool readExactAt(uint64_t offset, void* buffer, size_t length) const;

private:
    friend BinaryFile OpenUtf8Binary(const std::string& path);
    int m_fd = -1;
    uint64_t m_size = 0;
};

// Opens path for reading. Anything but a regular file counts as a failed open: the path may
// have become a FIFO or a device after the driver's status query, and a read from those can
// block for ever.
BinaryFile OpenUtf8Binary(const std::string& path);

// True when text occurs contiguously in buffer (case-sensitive). The empty text is found in any
// non-empty buffer and in no empty one; a null text is never found.
bool HasText(std::span<const uint8_t> buffer, const char* text);

namespace testing {
// The positional read that BinaryFile uses; tests swap it to make a disk fail.
using PreadFunction = ssize_t (*)(int fd, void* buffer, size_t length, off_t offset);
// Installs function (null restores the system's) and returns the previous one.
PreadFunction SetPreadFunction(PreadFunction function);
}  // namespace testing

}  // namespace qe_repair_report
