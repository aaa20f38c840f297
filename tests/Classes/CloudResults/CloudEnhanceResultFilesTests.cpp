// The names, links, sizes and disk rule of cloud results: what a server's text can and cannot
// make of a file name, and how much room the volumes must have.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include "Model/CloudEnhanceResultFiles.h"
#include "Utilities/Utilities.h"

namespace {

// Each run of unsuitable characters becomes one underscore, and none is left at either end: in
// "%2F..%2F" the first % goes and "..%" shrinks to "_", giving "2F_2F". Percent codes are not
// decoded, and letters outside ASCII stay. An ID with nothing left becomes "job", so the name part
// is never empty.
TEST(CloudEnhanceResultFiles, JobIDsBecomeOnePlainNamePart)
{
    const struct {
        QString id;
        QString expected;
    } rows[] = {
        {"a/b c", "a_b_c"},
        {"abc-123_x", "abc-123_x"},
        {"///", "job"},
        {"", "job"},
        {"../../etc", "etc"},
        {"x\ny\t\x01z", "x_y_z"},
        {QString::fromUtf8("Ü-ü/é"), QString::fromUtf8("Ü-ü_é")},
        {"%2F..%2F", "2F_2F"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(jobIDForDownload(row.id), row.expected) << qPrintable(row.id);
}

// The scheme is compared without regard to case. Plain http passes for the loopback address but
// not for a remote host, and an https link is still refused when it carries a user and password or
// has no host.
TEST(CloudEnhanceResultFiles, OnlySecureOrLocalLinksAreUsable)
{
    const struct {
        const char* link;
        bool usable;
    } rows[] = {
        {"https://cdn.example.com/r/job-1.mp4?sig=1", true},
        {"HTTPS://cdn.example.com/r/job-1.mp4", true},
        {"http://127.0.0.1:8080/r/job-1.mp4", true},
        {"http://cdn.example.com/r/job-1.mp4", false},
        {"file:///etc/passwd", false},
        {"data:video/mp4;base64,AAAA", false},
        {"ftp://cdn.example.com/r/job-1.mp4", false},
        {"https://user:pw@cdn.example.com/r.mp4", false},
        {"https:///r.mp4", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isUsableCloudEnhanceResultURL(QUrl(QString::fromLatin1(row.link))), row.usable) << row.link;
}

// The link's own extension comes first, then the source file's, then mp4. Only the last part of
// the path counts, so the query in "job.MKV?x=1.exe" and the dot in the folder "r.d" are ignored.
// Percent codes must not smuggle in a slash, a line break or a letter outside ASCII. Ten
// characters are accepted and eleven are not. In the "m%C3%BC4" row both candidates fail, the
// source's because of its space, so mp4 is used.
TEST(CloudEnhanceResultFiles, TheExtensionIsShortPlainTextOrFallsBack)
{
    const struct {
        const char* link;
        const char* source;
        const char* expected;
    } rows[] = {
        {"https://h/r/job.mp4", "/v/clip.mov", "mp4"},
        {"https://h/r/job.MKV?x=1.exe", "/v/clip.mov", "MKV"},
        {"https://h/r/job", "/v/clip.mov", "mov"},
        {"https://h/r/job", "/v/clip", "mp4"},
        {"https://h/r.d/job", "/v/clip", "mp4"},
        {"https://h/r/job.%2E%2E%2Fx", "/v/clip.mov", "mov"},
        {"https://h/r/job.a%2Fb", "/v/clip.mov", "mov"},
        {"https://h/r/job.mp%0A4", "/v/clip.mov", "mov"},
        {"https://h/r/job.abcdefghijk", "/v/clip.mov", "mov"},
        {"https://h/r/job.abcdefghij", "/v/clip.mov", "abcdefghij"},
        {"https://h/r/job.m%C3%BC4", "/v/clip.m p4", "mp4"},
        {"https://h/r/job.", "/v/clip.", "mp4"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(cloudEnhanceResultExtension(QUrl(QString::fromLatin1(row.link)), QString::fromLatin1(row.source)),
                  QString::fromLatin1(row.expected))
            << row.link << " " << row.source;
}

// The name joins the source's base name, a fixed middle, the cleaned job ID and the extension.
// Source, link and ID can all contain awkward text, so the loop feeds in bad values for all three
// at once.
TEST(CloudEnhanceResultFiles, TheAutomaticDestinationStaysInItsFolder)
{
    const QString folder = QStringLiteral("/cache/enh");
    EXPECT_EQ(cloudEnhanceResultDestinationPath(folder, "/v/clip.mov", QUrl("https://h/r/out.mp4"), "7f3a"),
              "/cache/enh/clip_cloud_enhanced_7f3a.mp4");
    EXPECT_EQ(cloudEnhanceResultDestinationPath(folder, "/v/clip", QUrl("https://h/r/out"), "///"), "/cache/enh/clip_cloud_enhanced_job.mp4");
    // The last ID has 400 characters and the base name below has 300, so without shortening the
    // file name could not fit.
    for (const QString& hostile : {QStringLiteral("../../x"), QStringLiteral("a/b"), QString(400, QLatin1Char('j'))}) {
        const QString path = cloudEnhanceResultDestinationPath(folder, QStringLiteral("/v/") + QString(300, QLatin1Char('c')) + ".mov",
                                                               QUrl("https://h/r/%2E%2E%2F..%2Fout.mp4"), hostile);
        const QFileInfo info(path);
        // Equality with the folder shows that no separator from the ID or the link got into the
        // name.
        EXPECT_EQ(info.path(), folder) << qPrintable(path);
        // Common file systems limit a name to 255 units, often bytes, so the UTF-8 length is
        // measured and not the number of characters.
        EXPECT_LE(info.fileName().toUtf8().size(), 255);
    }
}

// Unlike the automatic destination, this name carries no job ID, so a counter has to keep it from
// colliding with earlier exports.
TEST(CloudEnhanceResultFiles, TheManualNameTakesTheNextFreeCounter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl link("https://h/r/out.mp4");
    EXPECT_EQ(cloudEnhanceExportFilePath(dir.path(), "/v/clip.mov", link), dir.filePath("clip_enhanced.mp4"));
    for (const char* taken : {"clip_enhanced.mp4", "clip_enhanced_1.mp4"}) {
        QFile file(dir.filePath(QString::fromLatin1(taken)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(cloudEnhanceExportFilePath(dir.path(), "/v/clip.mov", link), dir.filePath("clip_enhanced_2.mp4"));
    // A dangling link takes its name too.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("clip_enhanced_2.mp4")));
    // QFile::exists follows links and reports false for a dangling one, so a check by that alone
    // would offer clip_enhanced_2.mp4 again.
    EXPECT_EQ(cloudEnhanceExportFilePath(dir.path(), "/v/clip.mov", link), dir.filePath("clip_enhanced_3.mp4"));
}

// A reported size counts only when it is above zero. Otherwise the estimate is 4.5 times the
// source, rounded up: 3 bytes give 13.5 and so 14. A source of 0 is treated like 1 and gives 5. An
// estimate beyond the qint64 range stops at the maximum, as for max / 4, instead of wrapping to a
// negative number.
TEST(CloudEnhanceResultFiles, TheExpectedSizePrefersTheReportedOne)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        std::optional<qint64> reported;
        qint64 source;
        qint64 expected;
    } rows[] = {
        {4096, 10, 4096},         {0, 1'000'000, 4'500'000}, {std::nullopt, 0, 5}, {-3, 1, 5},
        {std::nullopt, 3, 14},    {std::nullopt, max, max},  {std::nullopt, max / 4, max},
    };
    for (const auto& row : rows)
        EXPECT_EQ(expectedCloudEnhanceResultSize(row.reported, row.source), row.expected) << row.source;
}

// The fakes for free space and volume IDs are global, so they are removed after each test;
// otherwise the next one would still get this one's answers.
class DiskRule : public ::testing::Test {
protected:
    void TearDown() override
    {
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        Utilities::setVolumeIDSourceForTesting(nullptr);
    }
    QTemporaryDir dir;
};

// The cache needs room for two copies and the export folder for one. On a shared volume these add
// up, so 1000 bytes need 3000 free, and 2999 is refused. When a volume's ID cannot be read, the
// two folders are judged separately.
TEST_F(DiskRule, OneVolumeNeedsThreeCopiesTwoNeedTwoAndOne)
{
    const QString cache = dir.filePath("cache");
    const QString out = dir.filePath("out");
    // Both folders must really exist. The volume lookup climbs to the nearest existing folder, and
    // for a missing cache it would ask about the parent, which the fake below answers with the
    // export's values.
    ASSERT_TRUE(QDir().mkpath(cache) && QDir().mkpath(out));
    const qint64 bytes = 1000;
    const struct {
        const char* name;
        std::optional<quint64> cacheVolume, exportVolume;
        quint64 cacheFree, exportFree;
        bool allowed;
    } rows[] = {
        {"one volume, 3x", 7, 7, 3000, 3000, true},
        {"one volume, under 3x", 7, 7, 2999, 2999, false},
        {"two volumes, 2x and 1x", 7, 8, 2000, 1000, true},
        {"two volumes, cache short", 7, 8, 1999, 5000, false},
        {"two volumes, export short", 7, 8, 5000, 999, false},
        {"unreadable volume counts as two", std::nullopt, 7, 2000, 1000, true},
    };
    for (const auto& row : rows) {
        Utilities::setVolumeIDSourceForTesting([&](const QString& path) { return path == cache ? row.cacheVolume : row.exportVolume; });
        Utilities::setFreeSpaceSourceForTesting(
            [&](const QString& path) { return std::optional<quint64>(path == cache ? row.cacheFree : row.exportFree); });
        EXPECT_EQ(canStoreCloudEnhanceResult(bytes, cache, out), row.allowed) << row.name;
    }
}

// Free space is reported as unlimited at first, so a refusal can come only from the arguments:
// zero bytes, zero copies or a product that does not fit.
TEST_F(DiskRule, NoSpaceForNothingOverflowsOrUnreadableVolumes)
{
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(std::numeric_limits<quint64>::max()); });
    EXPECT_TRUE(hasCloudEnhanceDiskSpace(10, 3, dir.path()));
    EXPECT_FALSE(hasCloudEnhanceDiskSpace(0, 3, dir.path()));
    EXPECT_FALSE(hasCloudEnhanceDiskSpace(10, 0, dir.path()));
    // Half the maximum plus one is 2^62, and two copies make 2^63, one more than a qint64 can
    // hold.
    EXPECT_FALSE(hasCloudEnhanceDiskSpace(std::numeric_limits<qint64>::max() / 2 + 1, 2, dir.path())) << "the product overflows";
    // The same folder twice is one volume, so three copies are needed, and three times this size
    // overflows as well.
    EXPECT_FALSE(canStoreCloudEnhanceResult(std::numeric_limits<qint64>::max() / 2, dir.path(), dir.path()));
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(); });
    // Unknown free space counts as too little, even for a single byte.
    EXPECT_FALSE(hasCloudEnhanceDiskSpace(1, 1, dir.path()));
}

// The folders of an export may not have been made yet, so the lookup walks up from the given path
// until it finds one that exists.
TEST_F(DiskRule, AVolumeIsThatOfTheNearestExistingFolder)
{
    QStringList asked;
    Utilities::setVolumeIDSourceForTesting([&](const QString& path) {
        asked << path;
        return std::optional<quint64>(42);
    });
    EXPECT_EQ(cloudEnhanceVolumeID(dir.filePath("not/yet/made")), 42u);
    // Exactly one question, about the existing folder; the missing ones below it are never passed
    // to the source.
    EXPECT_EQ(asked, QStringList{dir.path()});
    // From here on the real volume IDs are read.
    Utilities::setVolumeIDSourceForTesting(nullptr);
    EXPECT_EQ(cloudEnhanceVolumeID(dir.filePath("not/yet")), cloudEnhanceVolumeID(dir.path()));
    // Needed because two empty answers would also have compared equal in the line above.
    EXPECT_TRUE(cloudEnhanceVolumeID(dir.path()).has_value());
}

} // namespace
