/*
 * Checks the view that stands in for the cloud preview, in two parts: the thumbnail and the
 * placeholder picture are shown in turn, and a bar sweeps down the view while a scan runs. The
 * fixture builds a shown view of 320 by 200, so the expected positions are plain arithmetic on
 * that size. The scan tests start the sweep, move the test clock with step() and read the bar's
 * position.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "CloudViewsSupport.h"
#include "CustomUI/View/ScanView.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"

namespace {

using namespace std::chrono_literals;

class CloudPreviewPlaceholder : public CloudViewsTest {
protected:
    void SetUp() override
    {
        CloudViewsTest::SetUp();
        view = std::make_unique<CloudEnhancePreviewPlaceholderView>(QRect(0, 0, 320, 200), nullptr);
        view->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes before the base fixture is torn down, the reverse of the order in SetUp.
        view.reset();
        CloudViewsTest::TearDown();
    }
    std::unique_ptr<CloudEnhancePreviewPlaceholderView> view;
};

TEST_F(CloudPreviewPlaceholder, ThumbnailAndPictureTakeTurns)
{
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(236, 236, 243));
    // An 80 point square in the middle: (320 - 80) / 2 = 120 and (200 - 80) / 2 = 60.
    EXPECT_EQ(view->placeholderImageView()->geometry(), QRect(120, 60, 80, 80));
    EXPECT_FALSE(view->placeholderImageView()->pixmap().isNull()) << "the bundle's file.video";

    view->updateThumbnail(QImage());
    EXPECT_TRUE(view->thumbnailImageView()->isHidden());
    EXPECT_FALSE(view->placeholderImageView()->isHidden());

    QImage thumbnail(64, 36, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkGreen);
    view->updateThumbnail(thumbnail);
    EXPECT_FALSE(view->thumbnailImageView()->isHidden());
    EXPECT_TRUE(view->placeholderImageView()->isHidden());
    EXPECT_EQ(view->thumbnailImageView()->geometry(), view->rect());

    view->updateThumbnail(QImage());
    EXPECT_TRUE(view->thumbnailImageView()->isHidden());
    EXPECT_FALSE(view->placeholderImageView()->isHidden());
}

TEST_F(CloudPreviewPlaceholder, ScanBarSweepsDownAndLeavesTheView)
{
    EXPECT_TRUE(view->scanView()->isHidden());
    const auto animation = view->startScanAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->keyPath, "transform.translation.y");
    EXPECT_EQ(animation->fromValue, 0);
    // The distance is the view's height plus the bar's 41, so the bar ends wholly outside. The
    // sign is negative although the bar's y() grows as it goes down.
    EXPECT_EQ(animation->toValue, -(200 + 41));
    EXPECT_EQ(animation->duration, 2);
    EXPECT_FALSE(view->scanView()->isHidden());
    EXPECT_EQ(view->scanView()->geometry(), QRect(0, 0, 320, 41));

    // Half of the 2 s sweep is half of 241, about 120.
    step(1000ms);
    EXPECT_NEAR(view->scanView()->y(), 120, 2) << "half way after 1 s";
    step(980ms);
    EXPECT_GT(view->scanView()->y(), 200) << "out of the view at the end";
    // At 2.02 s the sweep has wrapped and is 20 ms into the next round, about 2 points down.
    step(40ms);
    EXPECT_LT(view->scanView()->y(), 10) << "and again from the top";
}

TEST_F(CloudPreviewPlaceholder, SecondStartReplacesTheSweepFromTheTop)
{
    const auto first = view->startScanAnimation();
    step(700ms);
    const auto second = view->startScanAnimation();
    EXPECT_NE(first, second);
    EXPECT_EQ(view->scanAnimation(), second) << "one sweep at a time";
    EXPECT_EQ(second->beginTime, m_clock->now());
    EXPECT_EQ(view->scanView()->y(), 0);
    // 500 ms is a quarter of the sweep, about 60 points; timed from the first start it would be
    // 1.2 s and about 145.
    step(500ms);
    EXPECT_NEAR(view->scanView()->y(), 60, 2) << "timed from the second start";
}

TEST_F(CloudPreviewPlaceholder, StopHidesTheBarEvenWithoutAScan)
{
    view->stopScanAnimation();
    EXPECT_TRUE(view->scanView()->isHidden());
    EXPECT_FALSE(view->scanAnimation());

    view->startScanAnimation();
    step(300ms);
    view->stopScanAnimation();
    EXPECT_TRUE(view->scanView()->isHidden());
    EXPECT_FALSE(view->scanAnimation());
    step(500ms);
    EXPECT_TRUE(view->scanView()->isHidden());
}

} // namespace
