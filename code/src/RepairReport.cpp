/*
 * Reads files through an owned descriptor, marks analyses that were cut short and carries out the
 * exported analyze call. That call checks its arguments, copies the options, has AnalyzeFile fill
 * an Analysis, and turns it into JSON for the caller's buffer. Reads pass through one process-wide
 * function pointer that the testing hook can replace.
 */
#include "RepairReport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AnalysisDriver.h"
#include "QeRepairReportSDK.h"
#include "ReportScoring.h"

namespace qe_repair_report {
namespace {

// Atomic because threads analysing at once load it while the testing hook may swap it.
std::atomic<testing::PreadFunction> g_pread{&::pread};

// pread takes a signed off_t, so offsets from here up are treated as past the end.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

Deadline Deadline::FromNow(uint32_t timeoutMs)
{
    Deadline deadline;
    deadline.start = Clock::now();
    deadline.end = deadline.start + std::chrono::milliseconds(timeoutMs);
    return deadline;
}

void MarkTimeout(Analysis& analysis)
{
    static constexpr const char* kNote = "analysis.timeout";
    analysis.status = "partial";
    // Repeated calls leave a single note, however many stages run out of time.
    if (std::find(analysis.notes.begin(), analysis.notes.end(), kNote) == analysis.notes.end())
        analysis.notes.emplace_back(kNote);
}

void MarkReadLimit(Analysis& analysis, const char* note)
{
    analysis.status = "partial";
    analysis.readLimitReached = true;
    if (std::find(analysis.notes.begin(), analysis.notes.end(), note) == analysis.notes.end())
        analysis.notes.emplace_back(note);
}

BinaryFile::~BinaryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0))
{
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept
{
    // Without this test, a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// Returns the bytes read, fewer than length only at the end of the data, or -1 on failure, even
// when earlier passes had already filled part of the buffer.
int64_t BinaryFile::readAt(uint64_t offset, void* buffer, size_t length) const
{
    if (m_fd < 0)
        return -1;
    if (offset >= kMaxOffset)
        return 0;
    // Keeps offset + done within off_t: at kMaxOffset - 10, a request for 100 bytes shrinks to 10.
    length = static_cast<size_t>(std::min<uint64_t>(length, kMaxOffset - offset));
    // Loaded once, so a swap during the loop cannot mix two functions in one read.
    const testing::PreadFunction readFunction = g_pread.load(std::memory_order_relaxed);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = readFunction(m_fd, out + done, length - done,
                                       static_cast<off_t>(offset + done));
        if (n < 0) {
            // An interrupted call moved nothing, so the same position is tried again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool BinaryFile::readExactAt(uint64_t offset, void* buffer, size_t length) const
{
    return readAt(offset, buffer, length) == static_cast<int64_t>(length);
}

BinaryFile OpenUtf8Binary(const std::string& path)
{
    BinaryFile file;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO's writer; it changes nothing for
    // a regular file, which is all that is kept.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return file;
    struct stat status {};
    // Examines the open descriptor rather than the path, so type and size belong to the very file
    // that later reads use, even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return file;
    }
    // Ownership passes to file here, which is why the rejection above closes fd itself.
    file.m_fd = fd;
    file.m_size = static_cast<uint64_t>(status.st_size);
    return file;
}

bool HasText(std::span<const uint8_t> buffer, const char* text)
{
    if (text == nullptr || buffer.empty())
        return false;
    const size_t length = std::strlen(text);
    // Empty text matches any buffer except an empty one, which was turned away above.
    if (length == 0)
        return true;
    // Searches by length, so zero bytes in binary data do not end the search.
    return ::memmem(buffer.data(), buffer.size(), text, length) != nullptr;
}

namespace testing {
// Returns the previous function so that a test can restore it; null selects the system's pread.
PreadFunction SetPreadFunction(PreadFunction function)
{
    return g_pread.exchange(function != nullptr ? function : &::pread);
}
}  // namespace testing

namespace {

// Driver failures as the export reports them.
int32_t ExportCode(int driverResult)
{
    switch (driverResult) {
    case kDriverNotRegularFile:
        return QE_REPAIR_REPORT_NOT_A_FILE;
    case kDriverUnsupported:
        return QE_REPAIR_REPORT_UNSUPPORTED;
    // Any other driver failure counts as a failed read; the caller handles kDriverOk before coming
    // here.
    default:
        return QE_REPAIR_REPORT_READ_FAILED;
    }
}

int32_t Analyze(const char* path, const qe_repair_report_options* options, char* out,
                size_t outSize, size_t* outRequired)
{
    if (path == nullptr || outRequired == nullptr || path[0] == '\0' ||
        (out == nullptr && outSize != 0))
        return QE_REPAIR_REPORT_INVALID_ARGUMENT;

    Options internal;
    if (options != nullptr) {
        // Read as bytes: a C host's record need not be aligned, and only the first 24 bytes
        // belong to this version whatever structSize says.
        unsigned char raw[sizeof(qe_repair_report_options)];
        uint64_t structSize = 0;
        // The size is read alone first, so a record that declares fewer than 24 bytes is not read
        // beyond its first 8.
        std::memcpy(&structSize, options, sizeof structSize);
        if (structSize < sizeof raw)
            return QE_REPAIR_REPORT_INVALID_ARGUMENT;
        std::memcpy(raw, options, sizeof raw);
        uint32_t fields[4];
        // The four 32-bit fields follow the 8-byte structSize, in declaration order.
        std::memcpy(fields, raw + 8, sizeof fields);
        if (fields[0] != 0)
            internal.timeoutMs = fields[0];
        if (fields[1] != 0)
            internal.samplePoints = fields[1];
        if (fields[2] != 0)
            internal.framesPerSample = fields[2];
        internal.reserved = fields[3];
    }

    Analysis analysis;
    const std::string ownedPath(path);
    const int driverResult = AnalyzeFile(ownedPath, internal, analysis);
    if (driverResult != kDriverOk)
        return ExportCode(driverResult);

    const std::string report = ToJson(analysis);
    *outRequired = report.size() + 1;
    // A report of 100 characters needs 101 bytes: with outSize 100 the caller gets 101 in
    // *outRequired and out stays untouched.
    if (out == nullptr || outSize < report.size() + 1)
        return QE_REPAIR_REPORT_BUFFER_TOO_SMALL;
    std::memcpy(out, report.c_str(), report.size() + 1);
    return QE_REPAIR_REPORT_OK;
}

}  // namespace
}  // namespace qe_repair_report

extern "C" int32_t qe_repair_report_analyze(const char* path,
                                            const qe_repair_report_options* options, char* out,
                                            size_t outSize, size_t* outRequired)
{
    // Nothing may unwind into a C host. Every write to the caller's memory comes after the last
    // step that can throw, so a failure leaves out and *outRequired as they were.
    try {
        return qe_repair_report::Analyze(path, options, out, outSize, outRequired);
    } catch (...) {
        return QE_REPAIR_REPORT_INTERNAL_FAILURE;
    }
}
