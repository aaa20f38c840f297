/*
 * Checks that mirrorImageLeftAndRight flips an image only while the application's main window is
 * laid out right to left. No window is passed in: the method finds it by itself, so creating a
 * QMainWindow with a central widget is enough to set the direction.
 */
#include <gtest/gtest.h>

#include <QMainWindow>

#include "Utilities/ImageCustom.h"

namespace {

QImage leftRedRightBlue()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(0, 1, Qt::red);
    return image;
}

TEST(ImageCustom, LeftToRightOrNoWindowAnswersTheSameImage)
{
    const QImage image = leftRedRightBlue();
    // Equal cache keys mean the same image data was handed back, not a copy that merely looks
    // alike.
    EXPECT_EQ(ImageCustom::mirrorImageLeftAndRight(image).cacheKey(), image.cacheKey());
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    EXPECT_EQ(ImageCustom::mirrorImageLeftAndRight(image).cacheKey(), image.cacheKey());
}

TEST(ImageCustom, RightToLeftMirrorsAndRefusesEmptyImages)
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.centralWidget()->setLayoutDirection(Qt::RightToLeft);
    const QImage mirrored = ImageCustom::mirrorImageLeftAndRight(leftRedRightBlue());
    ASSERT_EQ(mirrored.size(), QSize(4, 2));
    // Red filled column 0 of 4, so mirroring moves it to column 3.
    EXPECT_EQ(mirrored.pixelColor(3, 0), QColor(Qt::red));
    EXPECT_EQ(mirrored.pixelColor(3, 1), QColor(Qt::red));
    EXPECT_EQ(mirrored.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(ImageCustom::mirrorImageLeftAndRight(QImage()).isNull());
    EXPECT_TRUE(ImageCustom::mirrorImageLeftAndRight(QImage(0, 5, QImage::Format_ARGB32)).isNull());
}

} // namespace
