/*
 * Checks a text field with clickable phrases, a label that lets clicks pass through, and a table
 * row that changes its look. For the phrases, the fixture lays out a text, turns a character index
 * into a point and clicks there, while a callback collects the reported phrases in one list. That
 * list is not cleared between clicks, so the expected value grows within a test. The pass-through
 * test needs a window on screen, whereas the row tests send enter and leave events straight to the
 * widget and read back its state or pixels.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "CustomUI/Text/MultiLinkTextField.h"
#include "CustomUI/Text/NoHitTextField.h"
#include "CustomUI/View/TableView/TableRowView.h"
#include "Utilities/AttributedString.h"
#include "WidgetEvents.h"

namespace {

const QString kHelp = QStringLiteral("Change Sample or Give Feedback if you are not satisfied.");
const QColor kTheme(48, 133, 255);

// The middle of the character at index, in the field's coordinates.
QPoint pointOf(const MultiLinkTextField& field, qsizetype index)
{
    // findBlock takes a position in the whole document, but the line lookups below count from the
    // block's start, hence the subtraction of block.position().
    const auto doc = field.layoutDocument();
    const QTextBlock block = doc->findBlock(int(index));
    const QTextLine line = block.layout()->lineForTextPosition(int(index - block.position()));
    // The two cursor positions are the edges of the character. Their mean keeps the click off a
    // boundary, where it could count for the neighbour.
    const double x1 = line.cursorToX(int(index - block.position()));
    const double x2 = line.cursorToX(int(index - block.position() + 1));
    const QPointF origin = block.layout()->position();
    return QPointF(origin.x() + (x1 + x2) / 2, origin.y() + line.y() + line.height() / 2).toPoint();
}

class LinkField : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_field.resize(600, 30);
        QFont font = m_field.font();
        // A size in pixels rather than points keeps the text size independent of the screen's DPI.
        font.setPixelSize(12);
        m_field.setFont(font);
    }

    // Has to run before clickAt, because pointOf looks the character up in the text laid out here.
    void mark(AttributedString text, const QStringList& phrases)
    {
        m_field.drawLinkTextFiledAttributed(text, phrases, kTheme, kTheme, std::nullopt,
                                            [this](const QString& phrase) { m_told << phrase; });
    }

    void clickAt(qsizetype index) { QTest::mouseClick(&m_field, Qt::LeftButton, {}, pointOf(m_field, index)); }

    MultiLinkTextField m_field;
    QStringList m_told;
};

TEST_F(LinkField, ClickOnAPhraseTellsItOnceAndPlainTextTellsNothing)
{
    mark(AttributedString(kHelp), {"Change Sample", "Give Feedback"});
    // Index 9 lies in the second word of the phrase, yet the whole phrase is reported. Index 14,
    // clicked next, is the "o" of "or" between the two phrases.
    clickAt(kHelp.indexOf("Sample") + 2);
    EXPECT_EQ(m_told, QStringList{"Change Sample"});
    clickAt(kHelp.indexOf(" or ") + 1);
    EXPECT_EQ(m_told, QStringList{"Change Sample"});
    clickAt(kHelp.indexOf("Feedback"));
    EXPECT_EQ(m_told, (QStringList{"Change Sample", "Give Feedback"}));

    // The coloured runs are the two phrases, each with its own rectangle.
    const QList<MultiLinkTextField::HitRecord> infos = m_field.hyperlinkInfos();
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0].range, (MultiLinkTextField::TextRange{0, 13}));
    EXPECT_EQ(infos[0].url.value<QColor>(), kTheme);
    EXPECT_GT(infos[0].rect.width(), 0);
}

TEST_F(LinkField, DuplicateAndMissingPhrases)
{
    // Three entries leave one range. "Give Feedback" starts at 13 + 4 = 17, after "Change Sample"
    // and " or ", and is 13 long, so index 19 falls inside it.
    mark(AttributedString(kHelp), {"Give Feedback", "Give Feedback", "Not There"});
    EXPECT_EQ(m_field.rangeValueDic().size(), 1);
    EXPECT_EQ(m_field.rangeValueDic().value("Give Feedback"), (MultiLinkTextField::TextRange{17, 13}));
    clickAt(19);
    EXPECT_EQ(m_told, QStringList{"Give Feedback"});
}

TEST_F(LinkField, DoubleClickTellsOnce)
{
    mark(AttributedString(kHelp), {"Change Sample"});
    const QPoint p = pointOf(m_field, 3);
    QTest::mouseClick(&m_field, Qt::LeftButton, {}, p);
    QTest::mouseDClick(&m_field, Qt::LeftButton, {}, p);
    // This further release must not report the phrase a second time.
    QTest::mouseRelease(&m_field, Qt::LeftButton, {}, p);
    EXPECT_EQ(m_told, QStringList{"Change Sample"});
}

TEST_F(LinkField, PhraseColouredLikeItsNeighbourStillAnswers)
{
    AttributedString text(kHelp);
    text.addForegroundColor(kTheme, 0, kHelp.size());  // the whole sentence in the link colour
    mark(text, {"Change Sample", "Give Feedback"});
    clickAt(kHelp.indexOf("Feedback") + 1);
    EXPECT_EQ(m_told, QStringList{"Give Feedback"});
    // One merged colour run: hit records alone could not tell the phrases apart.
    EXPECT_EQ(m_field.hyperlinkInfos().first().range, (MultiLinkTextField::TextRange{0, kHelp.size()}));
}

TEST_F(LinkField, LinkAttributeModeLeavesClicksToTheBase)
{
    // With this mode on, index 3 still lies inside the phrase, but the callback passed by mark()
    // stays silent.
    m_field.setUseDefaultLinkAttribute(true);
    mark(AttributedString(kHelp), {"Change Sample"});
    clickAt(3);
    EXPECT_TRUE(m_told.isEmpty());
}

TEST(NoHitTextField, ClickThroughReachesTheButtonBehind)
{
    QWidget window;
    window.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("Drop"), &window);
    button->setGeometry(0, 0, 200, 100);
    auto* label = new NoHitTextField(QStringLiteral("Drop your image here"), &window);
    label->setGeometry(20, 30, 160, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Sent to the window, not to a widget, so that Qt itself looks for the receiver at (100, 50),
    // a point covered by both the label and the button.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TableRowView, StripeSelectionAndHoverOutline)
{
    QWidget window;
    auto* row = new TableRowView(QRect(0, 0, 300, 40), &window);
    // Odd rows get the tinted stripe and even rows are white.
    row->setRow(3);
    EXPECT_EQ(row->fillColor(), QColor(244, 249, 255));
    row->setRow(4);
    EXPECT_EQ(row->fillColor(), QColor(Qt::white));

    sendEnter(row);
    EXPECT_TRUE(row->showsHoverOutline());
    // An invalid colour stands for no fill while the outline shows; the stripe colour returns on
    // leave.
    EXPECT_FALSE(row->fillColor().isValid());
    // A redraw while hovered keeps the outline.
    row->repaint();
    EXPECT_TRUE(row->showsHoverOutline());
    sendLeave(row);
    EXPECT_FALSE(row->showsHoverOutline());
    EXPECT_EQ(row->fillColor(), QColor(Qt::white));

    row->setSelected(true);
    sendEnter(row);
    // A selected row does not record the enter, so no outline is left over once it is deselected.
    EXPECT_FALSE(row->mouseEnter());
    EXPECT_EQ(row->fillColor(), QColor(223, 230, 253));
    sendLeave(row);
    row->setSelected(false);
    EXPECT_FALSE(row->showsHoverOutline());

    // Selecting a hovered row drops the outline.
    sendEnter(row);
    row->setSelected(true);
    EXPECT_FALSE(row->showsHoverOutline());
}

TEST(TableRowViewRendering, RowsDrawTheirStripeAndHoveredRowsTheirOutline)
{
    TableRowView row(QRect(0, 0, 120, 40), nullptr);
    row.setRow(1);
    EXPECT_EQ(row.grab().toImage().pixelColor(60, 20), QColor(244, 249, 255));
    sendEnter(&row);
    // Sampled at y = 1 because the outline runs along the edge; the stripe above was read at the
    // centre.
    EXPECT_EQ(row.grab().toImage().pixelColor(60, 1), QColor(197, 213, 255));
}

} // namespace
