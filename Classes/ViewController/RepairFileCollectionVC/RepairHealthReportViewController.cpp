/*
 * Builds the panel's widgets in the constructor but fills and wires them only when
 * loadViewIfNeeded runs. From then on a report goes through update: refresh sets the header, hint
 * and button, each card returns the details height it needs, the larger one is given to both, and
 * the resulting total is passed to the owner. Layout is done by hand in resizeEvent, with fixed
 * offsets that must agree with the height constants of the class. Clicks leave through the
 * callbacks.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPixmap>

#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include <cmath>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/GA/GABuriedManager.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportArrowView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCardView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCloseButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

namespace {
constexpr int kArrowHeight = 10;
constexpr int kHeaderHeight = 40;
// Two cards and three gaps of 12 fill the panel: 12 + 254 + 12 + 254 + 12 = 544, which is
// panelWidth.
constexpr int kCardWidth = 254;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 32;

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

RepairHealthReportViewController::RepairHealthReportViewController()
    : RepairHealthReportViewController(RepairHealthReport::placeholder())
{
}

RepairHealthReportViewController::RepairHealthReportViewController(const RepairHealthReport& report)
    : QWidget(nullptr)
    , m_report(report)
    , m_arrowView(new RepairHealthReportArrowView(this))
    , m_bodyView(new VyTView(this))
    , m_headerView(new QWidget(m_bodyView))
    , m_headerIconView(new QLabel(m_headerView))
    , m_titleLabel(new QLabel(m_headerView))
    , m_closeButton(new RepairHealthReportCloseButton(m_headerView))
    , m_dividerView(new VyTView(m_headerView))
    , m_beforeCard(new RepairHealthReportCardView(m_bodyView))
    , m_afterCard(new RepairHealthReportCardView(m_bodyView))
    , m_actionHintLabel(new QLabel(m_bodyView))
    , m_actionButton(new RepairHealthReportActionButton(m_bodyView))
{
    setObjectName(QStringLiteral("RepairHealthReportView"));
    m_arrowView->setObjectName(QStringLiteral("arrowView"));
    m_bodyView->setObjectName(QStringLiteral("bodyView"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_headerIconView->setObjectName(QStringLiteral("headerIconView"));
    m_beforeCard->setObjectName(QStringLiteral("beforeCard"));
    m_afterCard->setObjectName(QStringLiteral("afterCard"));
    m_actionHintLabel->setObjectName(QStringLiteral("actionHintLabel"));
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->resize(kButtonWidth, kButtonHeight);
    m_actionButton->setText(localizedString("Save"));
    VyTButtonCustom::setUIFillThemeColor(*m_actionButton);
    // The height is 410 before anything is measured: 80 for the details, 192 for the rest of a
    // card and 138 around it.
    resize(panelWidth, int(m_preferredContentHeight));
}

RepairHealthReportViewController::~RepairHealthReportViewController() = default;

void RepairHealthReportViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Set before viewDidLoad, because update returns early while the flag is false and the cards
    // would stay empty.
    m_viewLoaded = true;
    viewDidLoad();
}

void RepairHealthReportViewController::viewDidLoad()
{
    m_bodyView->setCornerRadius(8);
    m_titleLabel->setFont(RepairHealthReportPalette::font(12, QFont::DemiBold));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_headerIconView->setAlignment(Qt::AlignCenter);
    m_actionHintLabel->setFont(RepairHealthReportPalette::font(10));
    m_actionHintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyAppearance();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] { applyAppearance(); });
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { closeButtonClicked(); });
    connect(m_actionButton, &QAbstractButton::clicked, this, [this] { actionButtonClicked(); });
    // The report closes before the preview sheet of the repaired file opens.
    m_afterCard->onWillPreview = [this] {
        if (onClose)
            onClose();
    };
    // The report is already stored; this call is for the filling, the measuring and the height
    // callback.
    update(m_report);
    // Sits here and not in update, so a later report given to the same panel does not trigger it
    // again.
    GABuriedManager::defaultManager().triggerReportGA(m_report.reportGA);
}

void RepairHealthReportViewController::applyAppearance()
{
    m_bodyView->setBackgroundColor(RepairHealthReportPalette::background());
    m_dividerView->setBackgroundColor(RepairHealthReportPalette::divider());
    setTextColor(m_titleLabel, RepairHealthReportPalette::secondaryText());
    // The hint colour is picked from the palette in refresh, so that has to run again for a new
    // appearance.
    if (m_viewLoaded)
        refresh();
    m_arrowView->QWidget::update();
}

void RepairHealthReportViewController::update(const RepairHealthReport& report)
{
    m_report = report;
    // Before loading, the report is only stored; viewDidLoad shows it later.
    if (!m_viewLoaded)
        return;
    refresh();
    const double d = std::max(m_beforeCard->update(m_report.beforeRepair), m_afterCard->update(m_report.afterRepair));
    // Needs of 61 and 83.2 give 84 for both cards, and a total of 84 + 192 + 138 = 414.
    m_detailsHeight = std::ceil(d);
    m_beforeCard->setDetailsHeight(int(m_detailsHeight));
    m_afterCard->setDetailsHeight(int(m_detailsHeight));
    m_preferredContentHeight = m_detailsHeight + cardHeightWithoutDetails + panelHeightWithoutCard;
    // Called directly because a new title or details height moves the parts even when the panel's
    // size stays the same. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    if (onPreferredContentHeightChange)
        onPreferredContentHeightChange(m_preferredContentHeight);
    // Named in full because this class's own update(report) hides the QWidget one.
    QWidget::update();
}

void RepairHealthReportViewController::refresh()
{
    const QFontMetrics titleMetrics(m_titleLabel->font());
    // Leaves 60 on each side for the close button and the icon, so the title gets at most 424 of
    // the 544.
    m_titleLabel->setText(titleMetrics.elidedText(m_report.title, Qt::ElideRight, panelWidth - 2 * 60));
    QPixmap icon;
    // 32 pixels at a ratio of 2 show as 16 points, the size of the icon's box in resizeEvent. A
    // null icon leaves the pixmap empty, which clears the previous one.
    if (!m_report.headerIcon.isNull()) {
        icon = QPixmap::fromImage(m_report.headerIcon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon.setDevicePixelRatio(2);
    }
    m_headerIconView->setPixmap(icon);
    m_actionButton->setText(RepairHealthReport::actionTitle(m_report.primaryAction));
    // Measured in the font the button paints with, which polishing may set.
    m_actionButton->ensurePolished();
    VyTButtonCustom::updateLayout(*m_actionButton);
    // The fill preset pads the title by 24 on each side, more than the layout call allows for.
    const VyEdgeInsets padding = m_actionButton->padding();
    const int fits = int(std::ceil(QFontMetricsF(m_actionButton->font()).horizontalAdvance(m_actionButton->text()) +
                                   padding.left + padding.right));
    // This step only widens: a title 90.4 wide with 24 on each side needs 138.4, so 139.
    // resizeEvent reads the width back.
    if (m_actionButton->width() < fits)
        m_actionButton->setFixedWidth(fits);
    m_actionHintLabel->setText(RepairHealthReport::actionHintText(m_report.primaryAction));
    setTextColor(m_actionHintLabel, m_report.primaryAction == RepairHealthReport::PrimaryAction::save
                                        ? RepairHealthReportPalette::successHintText().color()
                                        : RepairHealthReportPalette::failureHintText().color());
}

void RepairHealthReportViewController::updateArrowTipX(double tipX)
{
    m_arrowView->setTipX(tipX);
}

void RepairHealthReportViewController::actionButtonClicked()
{
    using Action = RepairHealthReport::PrimaryAction;
    // Actions other than save and advancedRepair go to the expert callback. An unset callback
    // makes the click do nothing.
    const auto& callback = m_report.primaryAction == Action::save             ? onSave
                           : m_report.primaryAction == Action::advancedRepair ? onAdvancedRepair
                                                                              : onFeedbackExpert;
    // A copy: the callback may close the panel and release this controller.
    if (const auto run = callback)
        run();
}

void RepairHealthReportViewController::closeButtonClicked()
{
    if (const auto run = onClose)
        run();
}

void RepairHealthReportViewController::resizeEvent(QResizeEvent*)
{
    // At a height of 410 the body is 400 high: cards from 52 to 324, hint from 328 to 344, button
    // from 356 to 388, and 12 left below. With the arrow, the parts outside the cards add up to
    // 138, so a changed offset here also needs a new panelHeightWithoutCard.
    const int w = width();
    m_arrowView->setGeometry(0, 0, w, kArrowHeight);
    m_bodyView->setGeometry(0, kArrowHeight, w, qMax(0, height() - kArrowHeight));
    m_headerView->setGeometry(0, 0, w, kHeaderHeight);
    m_closeButton->move(12, (kHeaderHeight - 14) / 2);
    // The label is only as wide as its text, so that the icon can sit right beside it: a text 200
    // wide in a panel of 544 gives a label of 202 starting at 171, and an icon at 151.
    const int titleWidth = qMin(w - 2 * 60, QFontMetrics(m_titleLabel->font()).horizontalAdvance(m_titleLabel->text()) + 2);
    const int titleLeft = (w - titleWidth) / 2;
    m_titleLabel->setGeometry(titleLeft, (kHeaderHeight - 20) / 2, titleWidth, 20);
    m_headerIconView->setGeometry(titleLeft - 4 - 16, (kHeaderHeight - 16) / 2, 16, 16);
    m_dividerView->setGeometry(0, kHeaderHeight - 1, w, 1);
    const int cardTop = kHeaderHeight + 12;
    const int cardHeight = int(cardHeightWithoutDetails + m_detailsHeight);
    m_beforeCard->setGeometry(12, cardTop, kCardWidth, cardHeight);
    m_afterCard->setGeometry(12 + kCardWidth + 12, cardTop, kCardWidth, cardHeight);
    const int hintTop = cardTop + cardHeight + 4;
    m_actionHintLabel->setGeometry(16, hintTop, qMax(0, w - 32), 16);
    const int buttonWidth = qMax(kButtonWidth, m_actionButton->width());
    // A wider button grows to the left, as its right edge stays 12 from the panel's.
    m_actionButton->setGeometry(w - 12 - buttonWidth, hintTop + 16 + 12, buttonWidth, kButtonHeight);
}
