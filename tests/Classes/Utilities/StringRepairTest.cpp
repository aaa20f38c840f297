/*
 * Checks the text, digest, size and layout helpers of StringRepair against fixed expected results.
 * The formatting tests pass a C-style format with arguments and compare the finished text; for the
 * highlighting variant they also inspect the colour runs laid over it. Tests that need real files
 * share a fixture with its own temporary directory, so the trees they build disappear with it. A
 * disabled benchmark at the end measures digest speed and memory growth.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "Utilities/ColorRepair.h"
#include "Utilities/StringRepair.h"

namespace {

const QColor kTheme(48, 133, 255);

TEST(StringRepairHighlight, TwelveFilesOfOneColoursTheTwelveAndTheFirstOne)
{
    const AttributedString s =
        StringRepair::numberHighlightAttributedStringWithFormat(QStringLiteral("%li files of %li"), 12L, 1L);
    ASSERT_EQ(s.string(), QStringLiteral("12 files of 1"));
    ASSERT_EQ(s.colorRuns().size(), 2);
    EXPECT_EQ(s.colorRuns()[0], (AttributedColorRun{0, 2, kTheme}));
    // The argument 1 is looked up by its first occurrence in the finished text, which is the
    // leading digit of 12. This run therefore overlaps the one before it, and the 1 at index 12
    // gets no colour.
    EXPECT_EQ(s.colorRuns()[1], (AttributedColorRun{0, 1, kTheme}));
    EXPECT_FALSE(s.foregroundColorAt(12).isValid());  // the final 1 stays plain
    ASSERT_TRUE(s.font());
    EXPECT_EQ(s.font()->pixelSize(), 14);
    ASSERT_TRUE(s.paragraphStyle());
    EXPECT_EQ(s.paragraphStyle()->alignment, Qt::AlignLeft);
    EXPECT_TRUE(s.paragraphStyle()->wordWrap);
}

TEST(StringRepairHighlight, SkipsNumbersNotInTheTextAndArgumentsWithoutAValue)
{
    const AttributedString s = StringRepair::numberHighlightAttributedStringWithFormat(
        QStringLiteral("%@ took %.1f s, %s"), QStringLiteral("Repair"), 2.5, "done");
    EXPECT_EQ(s.string(), QStringLiteral("Repair took 2.5 s, done"));
    // "Repair" and "done" have no integer value; 2.5 counts as 2.
    ASSERT_EQ(s.colorRuns().size(), 1);
    // Six letters, a space, four letters and a space come before the 2 of 2.5, which puts it at
    // index 12.
    EXPECT_EQ(s.colorRuns()[0].start, 12);

    const AttributedString equal = StringRepair::numberHighlightAttributedStringWithFormat(
        QStringLiteral("Import complete. %li files already exist, %li skipped."), 3L, 3L);
    // Both searches stop at the first 3 in the text, so the list holds two identical runs;
    // duplicates are neither merged nor moved on to the second 3.
    ASSERT_EQ(equal.colorRuns().size(), 2);
    EXPECT_EQ(equal.colorRuns()[0], equal.colorRuns()[1]);

    // A conversion left without its argument still produces text: %li reads as 0.
    const AttributedString none = StringRepair::numberHighlightAttributedStringWithFormat(
        QStringLiteral("%li videos repaired successfully."), QVariantList{});
    EXPECT_EQ(none.string(), QStringLiteral("0 videos repaired successfully."));
}

// One row of the conversion table. The format is read as Latin-1 but the expected text as UTF-8,
// since it may hold letters such as the ï of naïve. The name becomes the test's suffix, so it must
// be unique and use only letters, digits and underscores.
struct FormatCase {
    const char* name;
    const char* format;
    QVariant argument;
    const char* text;
};

class Conversion : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Conversion, FormatsLikeTheCFormatter)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(StringRepair::stringWithFormat(QString::fromLatin1(c.format), {c.argument}), QString::fromUtf8(c.text));
}

// The brackets make stray padding or lost output visible. A length modifier narrows the value as C
// does: %hi keeps 16 bits, so 70000 - 65536 gives 4464, and %hu turns 65537 into 1. 4000000000
// fits 32 bits only when unsigned, and the 9000000000 rows need 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(FormatCase{"d", "[%d]", -7, "[-7]"}, FormatCase{"D", "[%D]", 7, "[7]"},
                      FormatCase{"i", "[%i]", 42, "[42]"}, FormatCase{"u", "[%u]", 4000000000u, "[4000000000]"},
                      FormatCase{"U", "[%U]", 3, "[3]"}, FormatCase{"hi_wraps", "[%hi]", 70000, "[4464]"},
                      FormatCase{"hu", "[%hu]", 65537, "[1]"},
                      FormatCase{"ld", "[%ld]", qint64(9000000000), "[9000000000]"},
                      FormatCase{"li", "[%li]", 12, "[12]"}, FormatCase{"lu", "[%lu]", quint64(5), "[5]"},
                      FormatCase{"lld", "[%lld]", qint64(-9000000000), "[-9000000000]"},
                      FormatCase{"qi", "[%qi]", 8, "[8]"}, FormatCase{"llu", "[%llu]", quint64(18), "[18]"},
                      FormatCase{"qu", "[%qu]", quint64(19), "[19]"}, FormatCase{"f", "[%f]", 1.5, "[1.500000]"},
                      FormatCase{"g_single_precision", "[%g]", 0.1, "[0.1]"},
                      FormatCase{"c", "[%c]", QVariant::fromValue(QChar(u'x')), "[x]"},
                      FormatCase{"s", "[%s]", QStringLiteral("naïve"), "[naïve]"},
                      FormatCase{"object", "[%@]", QStringLiteral("obj"), "[obj]"},
                      FormatCase{"percent", "[%%]", QVariant(), "[%]"},
                      FormatCase{"unknown_kept_without_argument", "[%k]", 5, "[%k]"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(StringRepair, ArgumentsStayPairedWithTheirConversions)
{
    // The four arguments belong to %s, %li, %d and %c. Neither %% nor the unknown %k may use one
    // up; if either did, the exclamation mark would no longer reach %c.
    EXPECT_EQ(StringRepair::stringWithFormat(QStringLiteral("%s has %li of %d %%, %k %c"),
                                             {QStringLiteral("Disk"), 3, 4, QVariant::fromValue(QChar(u'!'))}),
              QStringLiteral("Disk has 3 of 4 %, %k !"));
}

TEST(StringRepair, ToolkitValueCarriesOnlyTheParagraphStyle)
{
    const AttributedString s = StringRepair::toolkitAttributedStringValue(QStringLiteral("Repair"), Qt::AlignHCenter);
    ASSERT_TRUE(s.paragraphStyle());
    EXPECT_EQ(s.paragraphStyle()->alignment, Qt::AlignHCenter);
    // The line height limit of 16 and the zero spacing come from the helper itself, while the
    // alignment is the one passed in.
    EXPECT_DOUBLE_EQ(s.paragraphStyle()->maximumLineHeight, 16);
    EXPECT_DOUBLE_EQ(s.paragraphStyle()->lineSpacing, 0);
    EXPECT_FALSE(s.font());
    EXPECT_TRUE(s.colorRuns().isEmpty());
    EXPECT_TRUE(s.toHtml().contains(QStringLiteral("center")));
}

TEST(StringRepair, DigestOfTextStopsAtTheFirstNul)
{
    EXPECT_EQ(StringRepair::MD5String(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // The explicit length 7 carries the NUL into the QString. Without it fromUtf8 would stop after
    // abc and the comparison would hold trivially.
    EXPECT_EQ(StringRepair::MD5String(QString::fromUtf8("abc\0def", 7)), StringRepair::MD5String(QStringLiteral("abc")));
    EXPECT_EQ(StringRepair::MD5String(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

// gtest builds a new fixture object for each test, so no test sees files left by another, and
// QTemporaryDir removes the tree when the fixture is destroyed.
class Files : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Creates the parent directories first because QFile::open does not. The local QFile closes on
    // return, so the bytes are flushed before the caller reads the path.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(Files, FileDigestIsStreamedAndRefusesWhatIsNotAFile)
{
    // The size is not a whole number of MiB, so the last read of a streamed digest comes up short.
    // Mixing in i >> 8 matters because the low byte of i * 31 alone repeats every 256 bytes.
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) ^ (i >> 8));
    const QString path = write(QStringLiteral("big.bin"), bytes);
    EXPECT_EQ(StringRepair::fileMD5String(path),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()));
    EXPECT_EQ(StringRepair::fileMD5String(write(QStringLiteral("empty"), {})),
              QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));

    // Failure is a null string, which a caller can tell from the digest of an empty file checked
    // just above.
    EXPECT_TRUE(StringRepair::fileMD5String(m_dir.filePath(QStringLiteral("missing"))).isNull());
    EXPECT_TRUE(StringRepair::fileMD5String(m_dir.path()).isNull());
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test rather than fail it.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(StringRepair::fileMD5String(fifo).isNull());  // and does not block
}

TEST_F(Files, SizesCountVisibleRegularFilesOnly)
{
    const QString a = write(QStringLiteral("app/a.bin"), QByteArray(100, 'a'));
    write(QStringLiteral("app/sub/b.bin"), QByteArray(20, 'b'));
    write(QStringLiteral("app/.hidden"), QByteArray(1000, 'h'));
    write(QStringLiteral("app/.cache/c.bin"), QByteArray(1000, 'c'));
    // The link targets lie outside app, so following either link would add 5000 bytes to the
    // total.
    const QString outside = write(QStringLiteral("elsewhere/big.bin"), QByteArray(5000, 'x'));
    QFile::link(outside, m_dir.filePath(QStringLiteral("app/link.bin")));
    QFile::link(QFileInfo(outside).path(), m_dir.filePath(QStringLiteral("app/linkdir")));

    // The total is 100 from a.bin plus 20 from sub/b.bin. The hidden file and the visible file
    // inside a hidden directory would each add 1000.
    EXPECT_EQ(StringRepair::applicationSize(m_dir.filePath(QStringLiteral("app"))), 120u);
    EXPECT_EQ(StringRepair::applicationSize(m_dir.filePath(QStringLiteral("none"))), 0u);
    EXPECT_EQ(StringRepair::fileSize(a), 100u);
    EXPECT_EQ(StringRepair::fileSize(m_dir.filePath(QStringLiteral("none"))), 0u);
}

TEST_F(Files, Writable)
{
    const QString path = write(QStringLiteral("w.txt"), "x");
    EXPECT_TRUE(StringRepair::writable(path));
    EXPECT_FALSE(StringRepair::writable(m_dir.filePath(QStringLiteral("no/such/file"))));
    // Root may write regardless of the permission bits, so the read-only half would fail when run
    // as root.
    if (::geteuid() != 0) {
        QFile::setPermissions(path, QFile::ReadOwner);
        EXPECT_FALSE(StringRepair::writable(path));
    }
}

TEST(StringRepair, HeightForAWidth)
{
    QFont font;
    font.setPixelSize(12);
    // Empty text takes no height at all, not the height of one blank line.
    EXPECT_EQ(StringRepair::getHeightWithFont(QString(), font, 100), 0);
    const double one = StringRepair::getHeightWithFont(QStringLiteral("Repair"), font, 300);
    EXPECT_GT(one, 0);
    const double wrapped = StringRepair::getHeightWithFont(
        QStringLiteral("A long sentence that has to wrap over several lines in a narrow label"), font, 60);
    // Font metrics differ between machines, so the wrapped text is measured against a single line
    // instead of a fixed number.
    EXPECT_GT(wrapped, 2 * one);
}

// Benchmark, run by hand: --gtest_also_run_disabled_tests --gtest_filter='*Benchmark*'.
// Digests a 2 GiB sparse file and prints the rate and the peak resident memory.
TEST(StringRepairBenchmark, DISABLED_FileDigestOfTwoGigabytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two-gigabytes.bin"));
    const qint64 size = qint64(2) * 1024 * 1024 * 1024;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file writes no data; where the file system supports sparse files, it takes
        // up almost no disk space. The enclosing scope closes it before the digest starts.
        ASSERT_TRUE(f.resize(size));
    }
    // ru_maxrss is a high-water mark and does not fall again, so the difference shows only how far
    // the digest pushed the peak beyond its earlier level.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const QString digest = StringRepair::fileMD5String(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(digest.size(), 32);
    // The rate uses decimal megabytes: 2 GiB is about 2147 MB, so a run of 2 seconds prints 1074
    // MB/s.
    std::printf("fileMD5String: %.0f MB/s over 2 GiB; peak RSS %ld KiB before, %ld KiB after\n",
                size / 1e6 / seconds, before.ru_maxrss, after.ru_maxrss);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // streamed, not read whole
}

} // namespace
