/*
 * Lays out a label with two links, finds pixels over chosen characters by hit testing, and clicks
 * them to see which hrefs reach the handler. Finding the pixels this way keeps the test
 * independent of font metrics.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCharFormat>

#include <ZuDizudor/VyTLinkLabelEx.h>

namespace {

// The first point of the label's middle line over the character at index, by scanning.
std::optional<QPoint> pointOver(const VyTLinkLabelEx& label, qsizetype index)
{
    // Scans row by row from the top left and tests pixel centres; a character with no pixel inside
    // the label gives nullopt.
    for (int y = 0; y < label.height(); ++y) {
        for (int x = 0; x < label.width(); ++x) {
            if (label.characterIndexAt(QPointF(x + 0.5, y + 0.5)) == index)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

TEST(VyTLinkLabelEx, ALinkRangeRunsTheHandlerWithItsHref)
{
    VyTLinkLabelEx label;
    label.resize(400, 40);
    const QString text = QStringLiteral("Read the guide or the notes");
    QTextCharFormat guide;
    guide.setAnchor(true);
    guide.setAnchorHref(QStringLiteral("guide"));
    QTextCharFormat notes = guide;
    notes.setAnchorHref(QStringLiteral("notes"));
    // Each range is start, length and format; both words are five characters long.
    label.setAttributedStringValue(text, {{int(text.indexOf("guide")), 5, guide}, {int(text.indexOf("notes")), 5, notes}});
    QStringList clicked;
    label.setActionHandler([&](const QString& href) { clicked << href; });
    label.show();

    for (const char* word : {"notes", "guide", "Read"}) {
        // The second character is used, so the point lies inside the word and not at its edge.
        const auto at = pointOver(label, text.indexOf(QLatin1String(word)) + 1);
        ASSERT_TRUE(at.has_value()) << word;
        QTest::mouseClick(&label, Qt::LeftButton, {}, *at);
    }
    EXPECT_EQ(clicked, (QStringList{"notes", "guide"})) << "plain text runs nothing";
}

} // namespace
