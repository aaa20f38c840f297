/*
 * Measures a tooltip's text, sizes one reusable panel to it, places the panel near the source view
 * and attaches it to that view's window. show records the owner, and hide uses it so that a late
 * leave from one view cannot close another view's tooltip. After the application object's cleanup
 * m_window is null, and the methods then do nothing or report nothing shown.
 */
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipPresenter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include <cmath>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipBinder.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"

namespace {

// Wraps by characters, with no line limit, as the panel measures it.
class TooltipLabel : public QWidget
{
public:
    explicit TooltipLabel(QWidget* parent) : QWidget(parent) {}
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(ColorRepair::fontColor1().color());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text);
    }
};

RepairRecordTooltipPresenter* g_shared = nullptr;

} // namespace

RepairRecordTooltipPresenter& RepairRecordTooltipPresenter::shared()
{
    if (!g_shared) {
        g_shared = new RepairRecordTooltipPresenter;
        // The panel is a widget: it has to go before the application object does.
        qAddPostRoutine([] {
            delete g_shared->m_window;
            // Nulling the pointer matters because the presenter itself stays: a binder destroyed
            // later still calls hide, which then skips the window.
            g_shared->m_window = nullptr;
        });
    }
    return *g_shared;
}

RepairRecordTooltipPresenter::RepairRecordTooltipPresenter() : m_labelFont(repairRecordFont(12))
{
    m_contentView = new VyTView;
    m_contentView->setObjectName(QStringLiteral("repairRecordTooltip"));
    m_contentView->setAttribute(Qt::WA_TranslucentBackground);
    m_contentView->setCornerRadius(6);
    m_contentView->setBackgroundColor(VyTDarkMode::colorNamed(QStringLiteral("buyComboBoxBgColor")));
    m_contentView->setBorderWidth(1);
    m_contentView->setBorderColor(VyTDarkMode::colorNamed(QStringLiteral("dividerLineColor4")));
    auto* label = new TooltipLabel(m_contentView);
    label->setFont(m_labelFont);
    m_label = label;
    m_window = new ChildWindow(m_contentView);
    // The tooltip never takes a click or the hover away from the view under it.
    m_contentView->setWindowFlag(Qt::WindowTransparentForInput, true);
}

bool RepairRecordTooltipPresenter::isShown() const
{
    return m_window && m_window->window()->isVisible();
}

QWidget* RepairRecordTooltipPresenter::panel() const
{
    return m_window ? m_window->window() : nullptr;
}

QWidget* RepairRecordTooltipPresenter::parentWindow() const
{
    return m_window ? m_window->parentWindow() : nullptr;
}

void RepairRecordTooltipPresenter::show(RepairRecordTooltipBinder* owner, QWidget* source)
{
    if (!m_window || !source)
        return;
    m_owner = owner;
    m_text = owner ? owner->text() : QString();
    // The cast holds because the constructor sets m_label to a TooltipLabel and nothing else
    // assigns it.
    static_cast<TooltipLabel*>(m_label)->text = m_text;

    const QFontMetricsF metrics(m_labelFont);
    const double textWidth = metrics.horizontalAdvance(m_text);
    // Text 100.3 wide gives 101 + 24 = 125, and text 500 wide is capped at 308 and wraps. The
    // label is 4 wider than the space between the insets (105 and 288 here) and starts 2 to the
    // left, leaving 10 on each side.
    const double width = std::min(std::ceil(textWidth) + 2 * horizontalInset, maxTooltipWidth);
    const double labelWidth = std::max(width - 2 * horizontalInset + 4, 1.0);
    // Measures with the label's width and wrapping mode, so the height fits the lines painted
    // later; the 1e6 height means no limit.
    const double textHeight = std::ceil(
        metrics.boundingRect(QRectF(0, 0, labelWidth, 1e6), Qt::AlignLeft | Qt::TextWrapAnywhere, m_text).height());
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent()) + 2;
    const double labelHeight = std::max(lineHeight, textHeight);
    const int w = int(std::ceil(width));
    const int h = int(std::ceil(2 * verticalInset + labelHeight));
    m_contentView->resize(w, h);
    m_labelGeometry = QRect(int(horizontalInset - 2), int(verticalInset), int(std::ceil(labelWidth)),
                            int(std::ceil(labelHeight)));
    m_label->setGeometry(m_labelGeometry);
    m_label->update();

    // Top-left screen coordinates: centred under the view, above it near the screen's bottom.
    const QRect anchor(source->mapToGlobal(QPoint(0, 0)), source->size());
    // QRect's centre and bottom fall one short for even sizes and edges, hence the + 1. A view at
    // x 100, y 200, sized 40 by 20, puts a 125-wide panel at x = 120 - 62 = 58 and y = 220 + 10 =
    // 230.
    int x = anchor.center().x() + 1 - w / 2;
    int y = anchor.bottom() + 1 + int(verticalSpacing);
    QScreen* screen = source->screen() ? source->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // Keeps 4 pixels free at the sides. The left limit is applied last, so it wins on a screen
        // too narrow for both.
        x = std::max(visible.left() + 4, std::min(x, visible.left() + visible.width() - w - 4));
        if (y + h > visible.top() + visible.height())
            y = anchor.top() - int(verticalSpacing) - h;
    }
    m_window->attach(source->window(), QPoint(x, y));
}

// A null owner hides whichever tooltip is up; with nothing owned or shown there is nothing to
// detach.
void RepairRecordTooltipPresenter::hide(RepairRecordTooltipBinder* owner)
{
    if (owner && owner != m_owner)
        return;
    if (!owner && !m_owner && !isShown())
        return;
    if (m_window)
        m_window->detach();
    m_owner = nullptr;
}

RepairRecordTooltipBinder* RepairRecordTooltipPresenter::owner() const
{
    return m_owner;
}
