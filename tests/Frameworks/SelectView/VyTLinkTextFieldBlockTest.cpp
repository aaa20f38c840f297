/*
 * Tests a text field in which one part of the text is a link that runs a block when clicked. Each
 * test passes text, link, colours, font and block in a single call and then reads back the link
 * range or the text formats. Clicks are aimed by character: a helper turns a text index into a
 * point with the field's own layout, so the tests do not depend on font widths.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include "AppearanceSwitch.h"
#include <ZuDizudor/VyTLinkTextField.h>

namespace {

// A point inside the character at index, in field coordinates.
QPoint pointAt(const VyTLinkTextField& field, qsizetype index)
{
    const auto doc = field.layoutDocument();
    // The index counts from the start of the document, while a block's layout counts from the
    // start of the block. That is why block.position() is subtracted below.
    const QTextBlock block = doc->findBlock(int(index));
    const QTextLine line = block.layout()->lineForTextPosition(int(index - block.position()));
    const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
    // cursorToX() gives the edge before the character, and 2 pixels more land inside it. Index 3
    // thus hits the fourth character.
    const double x = line.cursorToX(int(index - block.position())) + 2;
    // The line's position is relative to its block, so the block's origin is added; half the line
    // height aims at the middle of the line.
    return QPointF(origin.x() + x, origin.y() + line.y() + line.height() / 2).toPoint();
}

TEST(VyTLinkTextFieldBlock, ClickOnTheLinkRunsTheBlockOnce)
{
    VyTLinkTextField field;
    field.resize(400, 30);
    int runs = 0;
    QFont font = field.font();
    font.setPixelSize(14);
    const QString link = QStringLiteral("Photo Repair");
    const QString text = link + QStringLiteral("  \u2215   AI Expand Image");
    field.drawLinkTextFiledAttributed(text, link, QColor(48, 133, 255), QColor(Qt::transparent), font, [&] { ++runs; });
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // The text begins with the link, so the range starts at 0 and covers its 12 characters.
    EXPECT_EQ(field.linkLocation(), 0);
    EXPECT_EQ(field.linkLength(), link.size());
    EXPECT_TRUE(field.useDefaultLinkAttribute());

    QTest::mouseClick(&field, Qt::LeftButton, {}, pointAt(field, 3));
    EXPECT_EQ(runs, 1);
    // Outside the link: nothing.
    QTest::mouseClick(&field, Qt::LeftButton, {}, pointAt(field, text.size() - 3));
    EXPECT_EQ(runs, 1);
    // A double click is one click.
    QTest::mousePress(&field, Qt::LeftButton, {}, pointAt(field, 3));
    QTest::mouseRelease(&field, Qt::LeftButton, {}, pointAt(field, 3));
    QTest::mouseDClick(&field, Qt::LeftButton, {}, pointAt(field, 3));
    // The press and release add one run and the double click adds none, so the count goes from 1
    // to 2.
    EXPECT_EQ(runs, 2);
}

TEST(VyTLinkTextFieldBlock, MissingLinkLeavesPlainText)
{
    VyTLinkTextField field;
    field.resize(400, 30);
    int runs = 0;
    field.drawLinkTextFiledAttributed(QStringLiteral("no link here"), QStringLiteral("absent"), QColor(Qt::red),
                                      QColor(Qt::red), field.font(), [&] { ++runs; });
    EXPECT_EQ(field.linkLength(), 0);
    EXPECT_TRUE(field.textFormats().isEmpty());
    // An empty string is found at position 0 of any text, so an empty link needs its own check to
    // be treated as no link.
    field.drawLinkTextFiledAttributed(QStringLiteral("no link here"), QString(), QColor(Qt::red), QColor(Qt::red),
                                      field.font(), [&] { ++runs; });
    EXPECT_EQ(field.linkLength(), 0);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    QTest::mouseClick(&field, Qt::LeftButton, {}, pointAt(field, 2));
    // Both calls passed a block, but without a link range no click may run it.
    EXPECT_EQ(runs, 0);
}

TEST(VyTLinkTextFieldBlock, LinkColourFollowsTheAppearance)
{
    VyTLinkTextField field;
    const VyTColor colour(QColor(10, 20, 30), QColor(200, 210, 220), QStringLiteral("pair"));
    {
        // Starts from a known light appearance, so the result does not depend on the system
        // setting.
        AppearanceSwitch light(false);
        field.drawLinkTextFiledAttributed(QStringLiteral("a link"), QStringLiteral("link"), colour, colour,
                                          field.font(), [] {});
        ASSERT_EQ(field.textFormats().size(), 1);
        EXPECT_EQ(field.textFormats().first().format.foreground().color(), QColor(10, 20, 30));
        // The text is not set again after the switch; the field must pick the dark colour by
        // itself once the events are processed.
        AppearanceSwitch::apply(true);
        QCoreApplication::processEvents();
        // Still one format: the new colour replaces the old one and is not added beside it.
        ASSERT_EQ(field.textFormats().size(), 1);
        EXPECT_EQ(field.textFormats().first().format.foreground().color(), QColor(200, 210, 220));
    }
}

} // namespace
