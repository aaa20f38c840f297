/*
 * Checks that ExtentView presents scattered pieces of a file, given as offset and length pairs, as
 * one continuous stream, and that reads beyond the stream or beyond a shortened file come back
 * short.
 */
#include "FileExtents.h"

#include <string>

#include <gtest/gtest.h>

#include "../common/TempFolder.h"
#include "MediaFixtures.h"
#include "RepairReport.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;

class ExtentViewTest : public ::testing::Test {
protected:
    std::string ReadView(const ExtentView& view, uint64_t offset, size_t length)
    {
        std::string out(length, '?');
        const int64_t got = view.readAt(offset, out.data(), length);
        if (got < 0)
            return "error";
        out.resize(static_cast<size_t>(got));
        return out;
    }
    TempFolder m_folder;
};

TEST_F(ExtentViewTest, ReadsTheExtentsAsOneStream)
{
    const BinaryFile file = OpenUtf8Binary(m_folder.write("digits", "0123456789"));
    const ExtentView view(file, {{1, 3}, {6, 2}, {9, 1}});
    EXPECT_EQ(view.size(), 6u);
    EXPECT_EQ(ReadView(view, 0, 6), "123679");
    EXPECT_EQ(ReadView(view, 2, 3), "367");
    EXPECT_EQ(ReadView(view, 3, 1), "6");
    EXPECT_EQ(ReadView(view, 5, 10), "9");
    EXPECT_EQ(ReadView(view, 6, 1), "");
    // The largest offset plus a length of 1 wraps round to 0, so a bounds check that adds the two
    // first would accept this read.
    EXPECT_EQ(ReadView(view, ~uint64_t{0}, 1), "");
}

TEST_F(ExtentViewTest, AFileCutAfterTheViewWasMadeEndsTheStreamEarly)
{
    const std::string path = m_folder.write("digits", "0123456789");
    const BinaryFile file = OpenUtf8Binary(path);
    const ExtentView view(file, {{0, 2}, {4, 6}});
    ASSERT_TRUE(MediaFixtures::TruncateFile(path, 6));
    // The cut leaves 012345, so the second extent still supplies 45 of its six bytes. Stream
    // offset 4 is file offset 4 + (4 - 2) = 6, exactly the new end.
    EXPECT_EQ(ReadView(view, 0, 8), "0145");
    EXPECT_EQ(ReadView(view, 4, 4), "");
}

}  // namespace
}  // namespace qe_repair_report
