/*
 * Checks custom scroll bars and the scroll views that place them: geometry, knob shape, hover,
 * colours and visibility. Knob expectations are mostly written relative to baseKnobRect, the
 * rectangle before narrowing, so they hold whatever size the style gives. One view makes its
 * scrollers when first shown and keeps them in step with its ordinary scroll bars, so settings
 * made before and after showing can differ. The other has its scrollers from construction, and its
 * tests call updateScroller after changing the document's size. Layout direction decides the side
 * of the vertical scroller in both views.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include "AppearanceSwitch.h"
#include "CustomUI/View/ScrollView/CustomScroller.h"
#include "CustomUI/View/ScrollView/PvkScroll.h"
#include "CustomUI/View/ScrollView/PvkScrollView.h"
#include "CustomUI/View/ScrollView/QeScrollView.h"
#include "CustomUI/View/ScrollView/QeScroller.h"
#include "CustomUI/View/ScrollView/RepairFileScroller.h"
#include "Utilities/ColorRepair.h"
#include "WidgetEvents.h"

namespace {

// The model is owned by the table, but the table has no parent, so the caller has to hand it on.
// At 1200 px high it overflows the 200 px view.
QTableView* tableWithHeader(int headerHeight)
{
    auto* table = new QTableView;
    auto* model = new QStandardItemModel(40, 3, table);
    table->setModel(model);
    table->horizontalHeader()->setFixedHeight(headerHeight);
    table->resize(280, 1200);
    return table;
}

// Scroll bar thickness differs between styles, so expected positions are computed from it rather
// than fixed.
int extent(QWidget* w)
{
    return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
}

TEST(QeScrollView, VerticalScrollerStartsBelowTheHeaderAndSitsLeftInRightToLeft)
{
    QWidget window;
    window.resize(400, 300);
    auto* view = new QeScrollView(QRect(0, 0, 300, 200), &window);
    view->setWidget(tableWithHeader(28));
    EXPECT_EQ(view->verticalScroller(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_NE(view->verticalScroller(), nullptr);
    EXPECT_EQ(view->headerOffset(), 28);
    const int w = extent(view);
    // With a thickness of 15, for example, this is x = 285, y = 28, 15 wide and 172 high, and the
    // horizontal scroller below sits at y = 200 - 15 - 1 = 184.
    EXPECT_EQ(view->verticalScroller()->geometry(), QRect(300 - w, 28, w, 200 - 28));
    EXPECT_EQ(view->horizontalScroller()->geometry(), QRect(0, 200 - w - 1, 300, w));
    // Above the content, and laid out for 7 px scrollers.
    const QObjectList children = view->children();
    // Qt stacks later siblings above earlier ones, so a higher child index means the scroller is
    // drawn over the viewport.
    EXPECT_GT(children.indexOf(view->verticalScroller()), children.indexOf(view->viewport()));
    EXPECT_EQ(view->viewport()->width(), view->contentsRect().width() - 7);

    // The scroller drives the area and follows it.
    view->verticalScroller()->setValue(50);
    // Both directions are tested with different values, so a link that works only one way fails.
    EXPECT_EQ(view->verticalScrollBar()->value(), 50);
    view->verticalScrollBar()->setValue(80);
    EXPECT_EQ(view->verticalScroller()->value(), 80);

    view->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(view->verticalScroller()->x(), 0);
    view->setIsHiddenHorizontalScrollBar(true);
    EXPECT_FALSE(view->horizontalScroller()->isVisible());
}

TEST(QeScrollView, ArchiveModeCountsOnlyWhenSetBeforeShowing)
{
    for (const bool before : {true, false}) {
        QWidget window;
        auto* view = new QeScrollView(QRect(0, 0, 200, 100), &window);
        if (before)
            view->setIsZip(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (!before)
            view->setIsZip(true);
        // The scroller takes the mode over when the view is first shown. Setting it later leaves
        // the existing scroller as it was.
        EXPECT_EQ(view->verticalScroller()->isZip(), before);
        // QColor compares its channels at 16 bits, so an alpha of 0.1 must be given as a fraction;
        // neither 25 nor 26 out of 255 would be equal.
        EXPECT_EQ(view->verticalScroller()->knobColor(),
                  before ? QColor(191, 205, 242) : QColor::fromRgbF(33 / 255.f, 33 / 255.f, 33 / 255.f, 0.1f));
    }
}

TEST(QeScroller, EightPixelKnobAlongTheFarEdgeAndHoverWithoutRedraw)
{
    QeScroller scroller(Qt::Vertical);
    scroller.resize(15, 200);
    scroller.setRange(0, 100);
    scroller.setPageStep(20);
    const QRectF base = scroller.baseKnobRect();
    // The knob keeps the base's far edge: its left side is 8 px before the base's right side. The
    // horizontal one below does the same against the bottom.
    EXPECT_EQ(scroller.knobRect(), QRectF(base.x() + base.width() - 8, base.y(), 8, base.height()));
    EXPECT_DOUBLE_EQ(scroller.knobRect().width(), 8);
    EXPECT_FALSE(scroller.isHoriz());

    sendEnter(&scroller);
    EXPECT_TRUE(scroller.isHighlighted());
    // WA_Hover would make Qt repaint on enter and leave. The highlight state changes without it.
    EXPECT_FALSE(scroller.testAttribute(Qt::WA_Hover));
    // Hover doubles the opacity from 0.1 to 0.2. The tolerance covers rounding of the stored
    // alpha.
    EXPECT_NEAR(scroller.knobColor().alphaF(), 0.2, 0.001);
    sendLeave(&scroller);
    EXPECT_NEAR(scroller.knobColor().alphaF(), 0.1, 0.001);

    QeScroller horizontal(Qt::Horizontal);
    horizontal.resize(200, 15);
    horizontal.setRange(0, 100);
    const QRectF hb = horizontal.baseKnobRect();
    EXPECT_EQ(horizontal.knobRect(), QRectF(hb.x(), hb.y() + hb.height() - 8, hb.width(), 8));
}

TEST(SlimScrollers, KnobsAreNarrowedFromTheStylesKnob)
{
    CustomScroller custom;
    RepairFileScroller repair;
    for (QScrollBar* s : {static_cast<QScrollBar*>(&custom), static_cast<QScrollBar*>(&repair)}) {
        s->resize(12, 200);
        s->setRange(0, 100);
        s->setPageStep(25);
    }
    const QRectF cb = custom.baseKnobRect();
    // This knob starts 4 px into the base, whereas the repair knob below keeps the base's left
    // edge and is 6 px wide.
    EXPECT_EQ(custom.knobRect(), QRectF(cb.x() + 4, cb.y(), 4, cb.height()));
    const QRectF rb = repair.baseKnobRect();
    EXPECT_EQ(repair.knobRect(), QRectF(rb.x(), rb.y(), 6, rb.height()));
    custom.adjustScrollerSize();
    // Qt's usual formula would give 25 / (100 + 25) = 0.2 for this range and page step;
    // adjustScrollerSize sets 0.1 instead.
    EXPECT_DOUBLE_EQ(custom.knobProportion(), 0.1);
}

class PvkPlacement : public ::testing::Test {
protected:
    void SetUp() override { m_view = std::make_unique<PvkScrollView>(QRect(0, 0, 300, 200), nullptr); }

    // A failed ASSERT in here leaves only this helper, and the calling test goes on. The document
    // is 300 px wide, the same as the view, so only its height can call for scrolling.
    void setDocument(int height)
    {
        auto* doc = new QWidget;
        doc->resize(300, height);
        m_view->setWidget(doc);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->updateScroller();
    }

    std::unique_ptr<PvkScrollView> m_view;
};

TEST_F(PvkPlacement, AlwaysShownScrollersOverlayTheEdges)
{
    // The scroller is 10 px wide at 300 - 10 = 290 and reaches 2 px beyond the view's height of
    // 200. The horizontal one has no thickness by default.
    EXPECT_EQ(m_view->vScroller()->geometry(), QRect(290, 0, 10, 202));
    EXPECT_EQ(m_view->hScroller()->geometry(), QRect(0, 201, 301, 0));

    m_view->setShowVerticalScroller(false);
    // Turned off in this mode, the scroller shrinks to zero width.
    EXPECT_EQ(m_view->vScroller()->width(), 0);

    // Right to left both scrollers stay inside the view.
    m_view->setShowVerticalScroller(true);
    m_view->setShowHorizontalScroller(true);
    m_view->setLayoutDirection(Qt::RightToLeft);
    m_view->updateScroller();
    EXPECT_EQ(m_view->vScroller()->geometry(), QRect(0, 0, 10, 202));
    EXPECT_EQ(m_view->hScroller()->geometry(), QRect(0, 192, 301, 10));
}

TEST_F(PvkPlacement, AutomaticModeShowsOnlyWhatTheDocumentNeeds)
{
    m_view->setAlwaysShowScroller(false);
    setDocument(500);
    // The document's 500 px exceed the view's 200, so the scroller appears. Its height is 200
    // here, not the 202 of the mode that always shows it.
    EXPECT_EQ(m_view->vScroller()->geometry(), QRect(290, 0, 10, 200));
    EXPECT_TRUE(m_view->vScroller()->isVisible());
    EXPECT_FALSE(m_view->hScroller()->isVisible());

    // Now 150 px fit into 200, and the scroller hides after the update.
    m_view->widget()->resize(300, 150);
    m_view->updateScroller();
    EXPECT_FALSE(m_view->vScroller()->isVisible());

    m_view->widget()->resize(600, 500);
    m_view->setShowHorizontalScroller(true);
    m_view->setLayoutDirection(Qt::RightToLeft);
    m_view->updateScroller();
    EXPECT_EQ(m_view->vScroller()->geometry(), QRect(0, 0, 10, 200));
    // One pixel is left free below and beside it: 200 - 10 - 1 = 189 and 300 - 1 = 299.
    EXPECT_EQ(m_view->hScroller()->geometry(), QRect(0, 189, 299, 10));
}

TEST(PvkScrollView, NewViewConfigurationAndHandOn)
{
    PvkScrollView view(nullptr);
    EXPECT_EQ(view.frameShape(), QFrame::NoFrame);
    // Only the vertical scroller has thickness at first; the horizontal one stays at 0 until it is
    // switched on.
    EXPECT_EQ(view.vScroller()->scrollerSize, 10);
    EXPECT_EQ(view.hScroller()->scrollerSize, 0);
    EXPECT_EQ(view.vScroller()->knobSize, 4);
    EXPECT_EQ(view.vScroller()->knobFillColor->name(), QStringLiteral("repairRecordScrollerColor"));

    const QColor before = view.viewport()->palette().color(QPalette::Window);
    // An empty optional keeps the present background, while for the border width below it means 0.
    view.setFillColor(std::nullopt);
    EXPECT_EQ(view.viewport()->palette().color(QPalette::Window), before);
    view.setFillBorderWidth(std::nullopt);
    EXPECT_EQ(view.hScroller()->fillBorderWidth, 0);
    view.setKnobRadius(3);
    EXPECT_EQ(view.hScroller()->knobRadius, 3);
}

TEST(PvkScroll, KnobThicknessAndRadius)
{
    PvkScroll scroll(Qt::Vertical);
    scroll.resize(10, 200);
    scroll.setRange(0, 100);
    scroll.setPageStep(20);
    scroll.knobSize = 4;
    // The knob is centred across the scroller: (10 - 4) / 2 = 3. With no radius set, the corners
    // use half the thickness, 4 / 2 = 2.
    EXPECT_DOUBLE_EQ(scroll.knobRect().x(), 3);
    EXPECT_DOUBLE_EQ(scroll.knobRect().width(), 4);
    EXPECT_DOUBLE_EQ(scroll.knobCornerRadius(), 2);

    // A knob size of 0 means the thickness is derived: the base width less 8 px, but at least 0.
    scroll.knobSize = 0;
    EXPECT_DOUBLE_EQ(scroll.knobRect().width(), qMax(scroll.baseKnobRect().width() - 8, 0.0));
    // A scroller thinner than 8 px has no knob thickness left, never a negative one.
    scroll.resize(6, 200);
    EXPECT_DOUBLE_EQ(scroll.knobRect().width(), 0);

    // A radius that has been set wins over half the thickness, even though the knob is 0 px thick
    // here.
    scroll.knobRadius = 1.5;
    EXPECT_DOUBLE_EQ(scroll.knobCornerRadius(), 1.5);
}

TEST(PvkScrollRendering, KnobTakesTheNamedColourOfTheAppearance)
{
    for (const bool dark : {false, true}) {
        // Created before the view and destroyed after it, so the appearance holds for the view's
        // whole life.
        AppearanceSwitch appearance(dark);
        PvkScrollView view(QRect(0, 0, 100, 200), nullptr);
        PvkScroll* scroll = view.vScroller();
        scroll->resize(10, 200);
        scroll->setRange(0, 100);
        scroll->setPageStep(50);
        const QPoint centre = scroll->knobRect().center().toPoint();
        // Onto a clear image, so the translucent knob colour reads back unblended.
        QImage image(scroll->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Leaving out DrawWindowBackground keeps the widget's background from being painted behind
        // the knob.
        scroll->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor expected = ColorRepair::repairRecordScrollerColor().color(dark);
        const QColor seen = image.pixelColor(centre);
        // The premultiplied format rounds the channels of translucent pixels, so a difference of 2
        // is allowed.
        EXPECT_NEAR(seen.red(), expected.red(), 2) << "dark " << dark;
        EXPECT_NEAR(seen.green(), expected.green(), 2) << "dark " << dark;
        EXPECT_NEAR(seen.blue(), expected.blue(), 2) << "dark " << dark;
        EXPECT_NEAR(seen.alpha(), expected.alpha(), 2) << "dark " << dark;
    }
}

} // namespace
