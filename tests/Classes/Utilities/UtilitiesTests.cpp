/*
 * Exercises the Utilities helpers for size text, free disk space, dates, JSON, process-wide flags,
 * stacked sheets, thumbnails, delayed calls and localized strings. Tables of byte counts drive the
 * three size formatters. The disk-space rules run against an injected amount first and the real
 * volumes afterwards. Much of the state is global, so tests that install a free-space source, a
 * clock or a main window set it back to null when they finish.
 */
#include "Utilities/Utilities.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDialog>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>

#include "Dispatch.h"
#include "TestSupport.h"
#include "Utilities/Localization.h"

namespace {

// One table row, shared by three suites. The byte count is signed so that a negative size can be
// listed; the formattedFileSize suite converts it to unsigned.
struct SizeCase
{
    const char* name;
    qint64 bytes;
    const char* text;
};

class FormattedFileSizeTest : public ::testing::TestWithParam<SizeCase>
{
};
TEST_P(FormattedFileSizeTest, Text)
{
    EXPECT_EQ(Utilities::formattedFileSize(quint64(GetParam().bytes)), QString::fromLatin1(GetParam().text));
}
// Units step by 1024. Below that the count is printed whole, as in 1023 bytes, and from 1024 on it
// gets three decimals.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FormattedFileSizeTest,
    ::testing::Values(SizeCase{"bytes", 1023, "1023 bytes"}, SizeCase{"one_kb", 1024, "1.000 KB"},
                      SizeCase{"one_mb", 1048576, "1.000 MB"}, SizeCase{"one_gb", 1073741824, "1.000 GB"},
                      SizeCase{"zero", 0, "0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConvertFileSizeToGMBTest : public ::testing::TestWithParam<SizeCase>
{
};
TEST_P(ConvertFileSizeToGMBTest, Text)
{
    EXPECT_EQ(Utilities::convertFileSizeToGMB(GetParam().bytes), QString::fromLatin1(GetParam().text));
}
// In this formatter plain bytes carry two decimals as well. 1572864 / 1048576 gives 1.50 MB.
// 1024LL << 40 is 1024 TB, and since TB is the last unit the number stays at 1024.00. A negative
// size keeps the B unit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConvertFileSizeToGMBTest,
    ::testing::Values(SizeCase{"below_kb", 1023, "1023.00 B"}, SizeCase{"one_kb", 1024, "1.00 KB"},
                      SizeCase{"one_and_half_mb", 1572864, "1.50 MB"},
                      SizeCase{"stops_at_tb", 1024LL << 40, "1024.00 TB"},
                      SizeCase{"negative", -5, "-5.00 B"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file's size reads the same wherever it is shown: the card's size and the history's size text
// come from the one formatter.
class ConvertLonglongSizeToGMBTest : public ::testing::TestWithParam<SizeCase>
{
};
TEST_P(ConvertLonglongSizeToGMBTest, SameTextAsEverySizeOnScreen)
{
    EXPECT_EQ(Utilities::convertLonglongSizeToGMB(GetParam().bytes), QString::fromLatin1(GetParam().text));
    EXPECT_EQ(Utilities::convertLonglongSizeToGMB(GetParam().bytes), Utilities::convertFileSizeToGMB(GetParam().bytes));
}
// The second decimal is rounded, not cut: 1234567 / 1048576 is 1.177 and prints as 1.18, while
// 81000 / 1024 is 79.102 and prints as 79.10.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConvertLonglongSizeToGMBTest,
    ::testing::Values(SizeCase{"zero", 0, "0.00 B"}, SizeCase{"bytes", 999, "999.00 B"},
                      SizeCase{"photo_81000_bytes", 81000, "79.10 KB"},
                      SizeCase{"mb", 1234567, "1.18 MB"},
                      SizeCase{"gb", 1234567890, "1.15 GB"}),
    [](const auto& info) { return std::string(info.param.name); });

class DiskSpaceTest : public ::testing::Test
{
protected:
    // The source is global, so leaving the fake in place would make later tests read an invented
    // number instead of the volume.
    void TearDown() override { Utilities::setFreeSpaceSourceForTesting(nullptr); }
    // Reports the same amount for every path; an empty optional plays the part of a volume that
    // cannot be read.
    void setFree(std::optional<quint64> free)
    {
        Utilities::setFreeSpaceSourceForTesting([free](const QString&) { return free; });
    }
};

TEST_F(DiskSpaceTest, ComparisonsAreStrictAndUnreadableVolumesAreNotEnough)
{
    setFree(1000);
    EXPECT_FALSE(Utilities::diskSpaceEnough("/x", 1000)); // equal is not enough
    EXPECT_TRUE(Utilities::diskSpaceEnough("/x", 999));
    EXPECT_FALSE(Utilities::diskSpaceEnough("/x", -1)); // compared as unsigned
    // With 1 GiB free, 200 MiB passes and 220 MiB does not, although it is less than a quarter of
    // the free space. The zip check therefore demands far more room than the size it is given.
    setFree(1073741824);
    EXPECT_TRUE(Utilities::diskSpaceEnoughZipSize("/x", 209715200));
    EXPECT_FALSE(Utilities::diskSpaceEnoughZipSize("/x", 230686720));
    // The largest qint64 must be refused as well; if scaling it up wrapped round, the result could
    // look small enough to fit.
    EXPECT_FALSE(Utilities::diskSpaceEnoughZipSize("/x", std::numeric_limits<qint64>::max()));
    // Called without arguments, the check uses a fixed limit of 200000000 bytes. The comparison is
    // strict here too, so one byte more is needed to pass.
    setFree(200000000);
    EXPECT_FALSE(Utilities::diskSpaceEnough());
    setFree(200000001);
    EXPECT_TRUE(Utilities::diskSpaceEnough());
    // A missing reading counts as no room, even for a request of 0 bytes.
    setFree(std::nullopt);
    EXPECT_FALSE(Utilities::diskSpaceEnough("/x", 0));
    EXPECT_FALSE(Utilities::diskSpaceEnoughZipSize("/x", 0));
    EXPECT_EQ(Utilities::freeDiskSpace1("/x"), 0);
}

TEST_F(DiskSpaceTest, RealVolumeQueries)
{
    EXPECT_GT(Utilities::freeDiskSpace(), 0);
    EXPECT_GT(Utilities::freeDiskSpace1(QString()), 0); // "/" for none
    // A path that does not exist reads as 0 instead of falling back to the root volume, unlike the
    // null path above.
    EXPECT_EQ(Utilities::freeDiskSpace1("/no/such/volume/path"), 0);
    EXPECT_FALSE(Utilities::diskSpaceEnough("/no/such/volume/path", 0));
}

TEST(UtilitiesDates, DisplayDateAndCopyrightYear)
{
    EXPECT_TRUE(Utilities::displayDate(std::nullopt).isNull());
    EXPECT_EQ(Utilities::displayDate(QDateTime(QDate(2025, 3, 1), QTime(0, 30))), QStringLiteral("2025-03-01"));

    const auto at = [](int y, int m, int d, int h = 12, int min = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s));
    };
    // The displayed year moves on at 23:59:59 on 16 December: one second earlier still gives 2026,
    // that second gives 2027. The base year is a lower bound, so a date in 2024 also shows 2026.
    EXPECT_EQ(Utilities::qe_displayCopyrightYearFromBaseYear(2026, at(2026, 12, 10)), 2026);
    EXPECT_EQ(Utilities::qe_displayCopyrightYearFromBaseYear(2026, at(2026, 12, 20)), 2027);
    EXPECT_EQ(Utilities::qe_displayCopyrightYearFromBaseYear(2026, at(2024, 6, 1)), 2026);
    EXPECT_EQ(Utilities::qe_displayCopyrightYearFromBaseYear(2026, at(2026, 12, 16, 23, 59, 58)), 2026);
    EXPECT_EQ(Utilities::qe_displayCopyrightYearFromBaseYear(2026, at(2026, 12, 16, 23, 59, 59)), 2027);

    const QString stamp = Utilities::timestampString();
    // The stamp is seconds since the epoch with six digits after the point. The tolerance of 5
    // seconds below allows for a slow machine between the two clock readings.
    EXPECT_EQ(stamp.section('.', 1).size(), 6);
    EXPECT_NEAR(stamp.toDouble(), QDateTime::currentSecsSinceEpoch(), 5);
}

TEST(UtilitiesJson, RoundTripAndFailures)
{
    // An invalid QVariant reports unusable input. Returning a QVariant rather than a map lets a
    // top-level array come back as a list, as with [1,2] below.
    EXPECT_FALSE(Utilities::jsonStringToDictionary(QString()).isValid());
    EXPECT_FALSE(Utilities::jsonStringToDictionary("{broken").isValid());
    const QVariantMap parsed = Utilities::jsonStringToDictionary("{\"a\": [1, 2], \"b\": \"x\"}").toMap();
    EXPECT_EQ(parsed.value("b").toString(), QStringLiteral("x"));
    EXPECT_EQ(Utilities::jsonStringToDictionary("[1,2]").toList().size(), 2);

    const QString text = Utilities::dictionaryTojsonString({{"k", 1}, {"list", QVariantList{1, 2}}});
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.startsWith('{'));
    EXPECT_TRUE(text.endsWith('}'));
    EXPECT_EQ(Utilities::jsonStringToDictionary(text).toMap().value("k").toInt(), 1);
}

TEST(UtilitiesFlags, SettersStoreNonZeroAsYesAndFileNumCounts)
{
    Utilities::setIsAIExpandingPhoto(5);
    EXPECT_TRUE(Utilities::isAIExpandingPhoto());
    Utilities::setIsAIExpandingPhoto(0);
    EXPECT_FALSE(Utilities::isAIExpandingPhoto());
    Utilities::setIsEntryAIExpandPhoto(-1);
    EXPECT_TRUE(Utilities::isEntryAIExpandPhoto());
    Utilities::setIsEntryAIExpandPhoto(0);
    // The counter belongs to the whole process, so the test measures the increase from whatever it
    // finds. setFileNum takes no value; each call adds one.
    const qint32 before = Utilities::fileNum();
    Utilities::setFileNum();
    Utilities::setFileNum();
    EXPECT_EQ(Utilities::fileNum(), before + 2);
    Utilities::setVideoPageType(2);
    EXPECT_EQ(Utilities::videoPageType(), 2);
    Utilities::setVideoPageType(0);
    EXPECT_FALSE(Utilities::isStartedFromDmg());
}

TEST(UtilitiesSheets, SheetsStackAndAClosedSheetHandsTheTopBack)
{
    QWidget main;
    Utilities::setMainWindow(&main);
    // Without a current sheet, the next one is parented to the main window. Clearing it first
    // keeps a sheet left by another test from becoming the parent.
    Utilities::setCurrentSheet(nullptr);

    auto* first = new QDialog;
    // No dialog result used here is -100, so a callback that did not run cannot pass for a real
    // result.
    int firstResult = -100;
    Utilities::beginSheet(first, [&](int r) { firstResult = r; });
    EXPECT_EQ(first->parentWidget(), &main);
    EXPECT_EQ(Utilities::currentSheet(), first);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->isVisible());

    auto* second = new QDialog;
    Utilities::beginSheet(second);
    EXPECT_EQ(second->parentWidget(), first);
    EXPECT_EQ(Utilities::currentSheet(), second);

    // The closer resets the top to the parent, then ends its sheet.
    Utilities::setCurrentSheet(second->parentWidget());
    second->done(1);
    auto* third = new QDialog;
    Utilities::beginSheet(third);
    // The new sheet hangs on first, not on the closed second, because beginSheet takes its parent
    // from the current sheet.
    EXPECT_EQ(third->parentWidget(), first);

    Utilities::setCurrentSheet(&main);
    third->done(0);
    Utilities::setCurrentSheet(nullptr);
    first->done(QDialog::Accepted);
    EXPECT_EQ(firstResult, int(QDialog::Accepted));
    Utilities::setMainWindow(nullptr);
}

TEST(UtilitiesThumbnails, ScalesToTheLongSideAndRefusesNonFiles)
{
    QImage big(500, 250, QImage::Format_RGB32);
    big.fill(Qt::blue);
    QTemporaryDir dir;
    ASSERT_TRUE(big.save(dir.filePath("a.png")));
    // Scaling the long side from 500 to 120 takes the other from 250 to 60. The 50 x 20 image
    // below already fits and is not enlarged.
    EXPECT_EQ(Utilities::createThumbnailWithPath(dir.filePath("a.png"), 120).size(), QSize(120, 60));
    QImage small(50, 20, QImage::Format_RGB32);
    small.fill(Qt::blue);
    ASSERT_TRUE(small.save(dir.filePath("b.png")));
    EXPECT_EQ(Utilities::createThumbnailWithPath(dir.filePath("b.png"), 120).size(), QSize(50, 20));
    EXPECT_TRUE(Utilities::createThumbnailWithPath(dir.path(), 120).isNull());
    EXPECT_TRUE(Utilities::createThumbnailWithPath(dir.filePath("none.png"), 120).isNull());
}

TEST(UtilitiesDelay, RunsOnTheQueueAfterTheClockAdvances)
{
    // The manual clock must be installed before delay is called, so that the 1.5 seconds are
    // counted on it and not in real time.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    bool ran = false;
    delay(1.5, [&] { ran = true; });
    clock->advance(std::chrono::milliseconds(1400));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    // 1400 ms plus 100 ms reaches the 1.5 seconds exactly. The block may still be waiting in the
    // event queue after advance returns, hence the wait.
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ran; }, 2000));
    DispatchClock::setCurrent(nullptr);
}

TEST(UtilitiesLocalizable, UnknownKeyComesBackUnchanged)
{
    EXPECT_EQ(localizedString("Waiting..."), QStringLiteral("Waiting..."));
}

TEST(UtilitiesLocalizable, SuffixedButtonKeysReadAsEnglish)
{
    EXPECT_EQ(localizedString("Home_inquiry"), QStringLiteral("Home"));
    EXPECT_EQ(localizedString(QStringLiteral("Cancel_cancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(localizedString("OK_warnning"), QStringLiteral("OK"));
    EXPECT_EQ(localizedString("Stop_repair"), QStringLiteral("Stop"));
    EXPECT_EQ(localizedString("Remove_Remove"), QStringLiteral("Remove"));
    // U+FF1F is the full-width question mark; the English text has the ASCII one, and %@ stays in
    // place for later formatting.
    EXPECT_EQ(localizedString(QStringLiteral("Remove %@\uFF1F")), QStringLiteral("Remove %@?"));
    EXPECT_EQ(localizedString("Drag and drop files here to repair1"), QStringLiteral("Drag and drop files here to repair"));
    // An underscore alone does not mark a suffix to be cut: this key comes back whole.
    EXPECT_EQ(localizedString("AI_expand"), QStringLiteral("AI_expand"));
}

} // namespace
