/*
 * Checks the ground layer of the report code: how an Analysis is marked, when a Deadline counts as
 * passed, how text is found in bytes, and how files are read by offset. Most cases sit on a
 * boundary, such as the exact end of a budget or of a file. The read tests use real files in a
 * temporary folder, and for errors a disk cannot give on demand they swap the pread function and
 * put it back afterwards.
 */
#include "RepairReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "../common/TempFolder.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;

// Views the text's own storage without a copy, so the text must outlive the span. The length comes
// from the view and not from a terminator, which keeps NUL bytes in the middle as data.
std::span<const uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(MarkTimeout, IsIdempotent)
{
    Analysis analysis;
    analysis.notes = {"first"};
    for (int i = 0; i < 3; ++i)
        MarkTimeout(analysis);
    EXPECT_EQ(analysis.status, "partial");
    EXPECT_EQ(analysis.notes, (std::vector<std::string>{"first", "analysis.timeout"}));
}

TEST(Analysis, FreshRecordAndMove)
{
    Analysis analysis;
    EXPECT_EQ(analysis.status, "complete");
    EXPECT_TRUE(analysis.fileType.empty());
    EXPECT_EQ(analysis.level, 0);
    EXPECT_EQ(analysis.bytesRead, 0u);

    analysis.notes = {"n"};
    analysis.facts["contentPresent"] = true;
    analysis.counts["pageCount"] = 3;
    analysis.findings.resize(2);
    Analysis moved = std::move(analysis);
    EXPECT_EQ(moved.notes.size(), 1u);
    EXPECT_EQ(moved.findings.size(), 2u);
    EXPECT_EQ(moved.counts.at("pageCount"), 3u);
}

TEST(Deadline, PassedAtItsEndAndAfter)
{
    const Deadline deadline = Deadline::FromNow(1000);
    EXPECT_EQ(deadline.end - deadline.start, std::chrono::milliseconds(1000));
    // The end itself counts as passed, so one nanosecond earlier is the last moment that does not.
    EXPECT_FALSE(deadline.PassedAt(deadline.end - std::chrono::nanoseconds(1)));
    EXPECT_TRUE(deadline.PassedAt(deadline.end));
    EXPECT_TRUE(deadline.PassedAt(deadline.end + std::chrono::seconds(1)));
    // Reads the clock, so it holds as long as the test gets here within the 1000 ms budget.
    EXPECT_FALSE(deadline.Passed());
    // A zero budget has passed at once.
    EXPECT_TRUE(Deadline::FromNow(0).Passed());
}

TEST(HasText, Cases)
{
    struct Case {
        std::string_view buffer;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"trailer\n%%EOF", "%%EOF", true},        // at the very end
        {"%PDF-1.7", "%PDF-", true},              // at the very start
        {"%%E-OF", "%%EOF", false},               // split by another byte
        {"%%eof", "%%EOF", false},                // case-sensitive
        {"%%EO", "%%EOF", false},                 // cut short
        {"abc", "", true},                        // empty text in a non-empty buffer
        {"", "", false},                          // empty text in an empty buffer
        {"", "a", false},
        {std::string_view("a\0b", 3), "b", true}, // NUL bytes in the buffer are data
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasText(Bytes(c.buffer), c.text), c.found) << c.buffer << " / " << c.text;
    // A null text is simply not found, unlike an empty text, which is found in this same buffer.
    EXPECT_FALSE(HasText(Bytes("abc"), nullptr));
}

TEST(OpenUtf8Binary, ReadsPositionallyWithoutStickyState)
{
    TempFolder folder;
    const std::string path = folder.write("data.bin", "0123456789");
    const BinaryFile file = OpenUtf8Binary(path);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 10u);

    char buffer[16] = {};
    // Ten bytes minus offset 8 leaves two, so a request for eight returns 2 and is no error.
    EXPECT_EQ(file.readAt(8, buffer, 8), 2);  // short at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.readAt(20, buffer, 4), 0);  // past the end
    EXPECT_FALSE(file.readExactAt(8, buffer, 3));
    EXPECT_TRUE(file.readExactAt(2, buffer, 3));  // an earlier failure does not stick
    EXPECT_EQ(std::string(buffer, 3), "234");
    // Offset plus length would wrap around 64 bits here; the answer must still be 0, as for other
    // offsets past the end.
    EXPECT_EQ(file.readAt(UINT64_MAX - 1, buffer, 4), 0);
}

TEST(OpenUtf8Binary, AnythingButARegularFileFailsEveryRead)
{
    TempFolder folder;
    const std::string fifo = folder / "pipe.mp4";
    // A plain read-only open of a pipe waits for a writer, and this one has none, so reaching the
    // end of the loop also shows that opening did not block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder.path().string(), std::string("/dev/null"),
                                    folder / "missing.mp4"}) {
        const BinaryFile file = OpenUtf8Binary(path);
        EXPECT_FALSE(file.isOpen()) << path;
        EXPECT_EQ(file.size(), 0u);
        char byte;
        // -1 means failure, which callers can tell from the 0 of a read past the end.
        EXPECT_EQ(file.readAt(0, &byte, 1), -1) << path;
    }
}

ssize_t InterruptedOnce(int fd, void* buffer, size_t length, off_t offset)
{
    // Static, so only the first call fails with EINTR and later ones deliver data.
    static bool interrupted = false;
    if (!interrupted) {
        interrupted = true;
        errno = EINTR;
        return -1;
    }
    // Deliver one byte at a time: reads loop until done.
    return ::pread(fd, buffer, length > 0 ? 1 : 0, offset);
}

ssize_t FailingDisk(int, void*, size_t, off_t)
{
    errno = EIO;
    return -1;
}

TEST(OpenUtf8Binary, RetriesInterruptedAndPartialReadsAndReportsIoErrors)
{
    TempFolder folder;
    const BinaryFile file = OpenUtf8Binary(folder.write("data.bin", "abcdef"));
    char buffer[6] = {};

    // The file is already open, yet the swap affects it. Six bytes take at least seven calls: one
    // interrupted, then six of one byte.
    const auto previous = testing::SetPreadFunction(&InterruptedOnce);
    EXPECT_EQ(file.readAt(0, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");

    testing::SetPreadFunction(&FailingDisk);
    EXPECT_EQ(file.readAt(0, buffer, 6), -1);
    // Put back before the last read, which shows that an I/O error leaves the file usable. The
    // checks above are EXPECT, so a failed one still reaches this line.
    testing::SetPreadFunction(previous);
    EXPECT_EQ(file.readAt(0, buffer, 6), 6);
}

}  // namespace
}  // namespace qe_repair_report
