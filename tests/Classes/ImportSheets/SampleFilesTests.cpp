// The sample files the build makes into share/mendquill: every sample of the add-files zone is
// there, the repair samples are damaged as their names say and the others are whole.
#include "CustomUI/View/AddFileView.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImageReader>

#include "Bundle.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "RealFixtures.h"

namespace {

// The name and extension come from sampleResource, so a sample renamed there is followed by all
// the tests below without an edit here.
QString samplePath(quint64 pageType, quint64 tag)
{
    const auto [name, extension] = AddFileView::sampleResource(pageType, tag);
    return Bundle::resourceDirectory() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
}

TEST(SampleFiles, EverySampleExistsAndHoldsBytes)
{
    // Eight pages with three tags each make 24 paths. These are EXPECT checks, so one run reports
    // all the samples that are absent or empty.
    for (quint64 page = 0; page <= 7; ++page) {
        for (quint64 tag : {1, 2, 3}) {
            const QFileInfo info(samplePath(page, tag));
            EXPECT_TRUE(info.isFile()) << info.filePath().toStdString();
            EXPECT_GT(info.size(), 0) << info.filePath().toStdString();
        }
    }
}

TEST(SampleFiles, TheAnalyzerFindsTheVideoPhotoAndDocumentRepairSamplesDamaged)
{
    for (quint64 page : {0, 1, 6}) {
        for (quint64 tag : {1, 2, 3}) {
            const QString path = samplePath(page, tag);
            SCOPED_TRACE(path.toStdString());
            const auto result = RepairReport::analyzeFileAtPath(path);
            // ASSERT leaves the test here because the next line dereferences the result. A null
            // result means the analysis failed, which is not accepted as proof of damage.
            ASSERT_NE(result, nullptr);
            // Either sign is enough: 0 percent with one issue code passes, and so does 10 percent
            // with no codes.
            EXPECT_TRUE(result->damagePercent() > 0 || !result->issueCodeValues().isEmpty());
        }
    }
}

TEST(SampleFiles, TheAudioRepairSamplesDoNotDecodeCleanly)
{
    // Tag 3 of page 7 is not decoded here; only the existence and size test covers it.
    for (quint64 tag : {1, 2}) {
        const QString path = samplePath(7, tag);
        SCOPED_TRACE(path.toStdString());
        const auto report = RealFixtures::decodeAll(path);
        // A file that will not open, one that opens with decoding problems and one that yields no
        // audio frames all count as damaged.
        EXPECT_TRUE(!report.opened || report.problems > 0 || report.audioFrames == 0);
    }
}

TEST(SampleFiles, TheEnhancementAndColorizerSamplesAreWholeAndTheColorizersGray)
{
    for (quint64 page : {2, 3}) {
        for (quint64 tag : {1, 2, 3}) {
            const QString path = samplePath(page, tag);
            SCOPED_TRACE(path.toStdString());
            const auto report = RealFixtures::decodeAll(path);
            EXPECT_TRUE(report.opened);
            EXPECT_EQ(report.problems, 0);
            EXPECT_GT(report.videoFrames, 20);
            EXPECT_GT(report.audioFrames, 0);
        }
    }
    for (quint64 page : {4, 5}) {
        for (quint64 tag : {1, 2, 3}) {
            const QString path = samplePath(page, tag);
            SCOPED_TRACE(path.toStdString());
            QImageReader reader(path);
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            // The comparison works in both directions: page 5 images must be gray, and a gray
            // image on page 4 fails.
            EXPECT_EQ(image.isGrayscale(), page == 5);
        }
    }
}

} // namespace
