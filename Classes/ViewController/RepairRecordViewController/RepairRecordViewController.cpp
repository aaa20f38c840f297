/*
 * Lists repaired files and lets the user filter, tick, delete, preview and export them.
 * reloadFilter is the centre: it copies the records from RepairFileManager, filters them into
 * m_displayItems and derives the table, header tick box, buttons and empty page from them. Row
 * callbacks and buttons change the shared records or the manager's list first and then call it.
 * view() builds the widgets once; setters used before that just store their values.
 */
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QSet>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include "Dispatch.h"
#include "WindowController/ExportFolderCheck.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/ScrollView/PvkScrollView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/StringRepair.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"
#include "ViewController/RepairRecordViewController/RepairRecordTableRowView.h"
#include "ViewController/RepairRecordViewController/RepairedFileModelRepairRecord.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {

using Record = RepairedFileModelRepairRecord;

// For the run only: the history is never written anywhere, nor is this choice.
bool g_skipRemoveAllPrompt = false;
// When empty, the folder test uses StringRepair::writable. It is read when a folder is chosen, so
// a change also applies to a folder panel already open.
std::function<bool(const QString&)> g_writableCheck;

constexpr int kFadeMs = 150;

QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, const VyTColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(repairRecordFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
    return label;
}

VyTView* makeLine(const VyTColor& color, QWidget* parent)
{
    auto* line = new VyTView(parent);
    line->setBackgroundColor(color);
    // Clicks pass through to what lies below, such as the mask under the leading line.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

// Compares texts, not kinds. Callers pass records from m_allItems, which reloadFilter keeps free
// of nulls.
bool showsUnder(const std::shared_ptr<RepairedFileModel>& record, RepairRecordFilterType filter)
{
    return filter == RepairRecordFilterType::all
           || Record::repairRecordTypeText(record) == RepairRecordFilter::rawValue(filter);
}

} // namespace

// Turns a repair result into the preview's status number: 0 becomes 6, 1 becomes 5, and values
// above 3 become 0. previewRepairedFile reports status 6 as "Advanced" and the others as "Fast",
// so changing the first case changes the analytics too.
quint64 RepairRecordViewController::previewStatusForFixResult(quint64 fixResult)
{
    switch (fixResult) {
    case 0:
        return 6;
    case 1:
        return 5;
    case 2:
        return 7;
    case 3:
        return 8;
    default:
        return 0;
    }
}

RepairRecordViewController::RepairRecordViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RepairRecordViewController"));
}

RepairRecordViewController::~RepairRecordViewController()
{
    // Runs before QWidget deletes the children, so the menu closes while its button still exists.
    if (m_filterMenuWindow)
        m_filterMenuWindow->closeMenu();
}

bool RepairRecordViewController::skipRemoveAllPrompt()
{
    return g_skipRemoveAllPrompt;
}

void RepairRecordViewController::setSkipRemoveAllPrompt(bool value)
{
    g_skipRemoveAllPrompt = value;
}

void RepairRecordViewController::setWritableCheckForTesting(std::function<bool(const QString&)> check)
{
    g_writableCheck = std::move(check);
}

QWidget* RepairRecordViewController::view()
{
    if (!m_viewLoaded) {
        // Set before viewDidLoad, because applyFixedRepairFileType, applyEntryStyle and
        // reloadFilter return at once while it is false. It also keeps a nested view() call from
        // building twice.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

// Before the build this just stores the kind, which buildHeader applies later. Afterwards the
// button and menu follow at once, and the rows at the next reloadFilter.
void RepairRecordViewController::setFixedRepairFileType(RepairFileType value)
{
    m_fixedRepairFileType = value;
    applyFixedRepairFileType();
}

// The flag also decides the empty-page rule, the analytics place, the reach of Delete All and
// where the repair button leads. Those read it when they run, so only the style is applied here.
void RepairRecordViewController::setRepairCollectionEntry(bool value)
{
    m_repairCollectionEntry = value;
    applyEntryStyle();
}

// The widgets must exist before they are styled, and reloadFilter comes last because it decides
// which of them are visible.
void RepairRecordViewController::viewDidLoad()
{
    buildUI();
    applyEntryStyle();
    reloadFilter();
}

// ---- Building -------------------------------------------------------------------------------

void RepairRecordViewController::buildUI()
{
    m_titleLabel = makeLabel(localizedString("File Repair History"), 20, QFont::DemiBold, ColorRepair::fontColor1(), this);
    m_descLabel = makeLabel(localizedString("Files are not stored. They will be cleared upon exit"), 14, QFont::Normal,
                            ColorRepair::fontColor2(), this);
    buildHeader();

    m_bottomView = new VyTView(this);
    m_bottomView->setBackgroundColor(VyTDarkMode::colorNamed(QStringLiteral("fileRepairBackgroundColor")));
    m_removeAllButton = new VyTButton(m_bottomView);
    m_removeAllButton->setObjectName(QStringLiteral("removeAllButton"));
    m_removeAllButton->setText(localizedString("Delete All"));
    m_removeAllButton->setButtonStyle(0);
    m_removeAllButton->setCornerRadius(6);
    const VyTColor gray = ColorRepair::fontColor2();
    QColor faded = gray.color();
    faded.setAlphaF(0.4);
    m_removeAllButton->setTitleColorWithNormal(gray, gray, gray, faded);
    m_removeAllButton->setButtonBorderColorWithNormal(gray, gray, gray, faded);
    m_removeAllButton->setButtonStateColorWithNormal(VyTColor(), faded, VyTColor(), VyTColor());
    m_removeAllButton->setFixedWidth(100);
    VyTButtonCustom::updateLayout2(*m_removeAllButton);
    connect(m_removeAllButton, &VyTButton::clicked, this, &RepairRecordViewController::removeAllAction);
    m_saveAllButton = new VyTButton(m_bottomView);
    m_saveAllButton->setObjectName(QStringLiteral("saveAllButton"));
    m_saveAllButton->setText(localizedString("Save All"));
    VyTButtonCustom::setUIFillThemeColor(*m_saveAllButton);
    m_saveAllButton->setFixedWidth(100);
    VyTButtonCustom::updateLayout2(*m_saveAllButton);
    connect(m_saveAllButton, &VyTButton::clicked, this, &RepairRecordViewController::saveAllAction);

    m_topLine = makeLine(ColorRepair::dividerLineColor2(), this);

    m_scrollView = new PvkScrollView(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the table's size alone, so fitTableWidth sets it after a reload or a
    // layout.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->setScrollerFillColor(VyTColor(QColor(Qt::transparent)));
    m_scrollView->setKnobFillColor(VyTDarkMode::colorNamed(QStringLiteral("repairRecordScrollerColor")));
    m_scrollView->setAlwaysShowScroller(false);
    m_tableView = new TableView;
    m_tableView->setObjectName(QStringLiteral("repairRecordTable"));
    m_tableView->setRowHeight(rowHeight);
    m_tableView->setDataSource(this);
    // The rows stay put inside the table while it scrolls: re-read the pointer for each.
    connect(m_tableView, &TableView::visibleRectChanged, this, [this] {
        // configure gets the number the row already has; the call is made for the refresh inside
        // it.
        for (int row : m_tableView->shownRows()) {
            if (auto* rowView = qobject_cast<RepairRecordTableRowView*>(m_tableView->rowViewAtRow(row)))
                rowView->configure(row);
        }
    });
    m_scrollView->setWidget(m_tableView);

    m_emptyView = new QWidget(this);
    m_emptyView->setObjectName(QStringLiteral("emptyView"));
    m_emptyImageView = new QLabel(m_emptyView);
    m_emptyImageView->setScaledContents(true);
    m_emptyImageView->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("repairRecord_add"))));
    m_emptyTextLabel = makeLabel(localizedString("No repaired files"), 14, QFont::Normal, ColorRepair::fontColor3(),
                                 m_emptyView);
    m_emptyTextLabel->setAlignment(Qt::AlignCenter);
    m_emptyTextLabel->setWordWrap(true);
    m_goToRepairButton = new VyTButton(m_emptyView);
    m_goToRepairButton->setObjectName(QStringLiteral("goToRepairButton"));
    m_goToRepairButton->setText(localizedString("Go to Repair Files"));
    VyTButtonCustom::setUIGradient2(*m_goToRepairButton);
    VyTButtonCustom::updateLayout2(*m_goToRepairButton);
    connect(m_goToRepairButton, &VyTButton::clicked, this, &RepairRecordViewController::goToRepairAction);

    // Built after the list and the empty page, so the overlay stacks above them; the leading line
    // is made later still and stays on top.
    buildRepairEntryPanel();

    m_leadingLine = makeLine(ColorRepair::dividerLineColor2(), this);
    m_leadingLine->raise();
    layoutViews();
}

// Columns have fixed positions from the header's left edge. layoutViews gives the header and the
// scroll view the same x and width, so x 426 here lines up with x 426 in the table.
void RepairRecordViewController::buildHeader()
{
    m_tableHeaderView = new VyTView(this);
    m_tableHeaderView->setObjectName(QStringLiteral("tableHeaderView"));
    m_tableHeaderView->setBackgroundColor(ColorRepair::repairRecordCellColor());
    m_tableHeaderView->setCornerRadius(12);
    constexpr int headerHeight = 42;
    m_nameHeaderCheckBox = CheckBoxBtn::repairRecordCheckBox(m_tableHeaderView);
    m_nameHeaderCheckBox->setObjectName(QStringLiteral("nameHeaderCheckBox"));
    m_nameHeaderCheckBox->setGeometry(16, (headerHeight - 14) / 2, 14, 14);
    connect(m_nameHeaderCheckBox, &CheckBoxBtn::clicked, this, &RepairRecordViewController::selectAllChanged);

    const auto headerLabel = [this](const char* text, QWidget* parent, int x, int width) {
        QLabel* label = makeLabel(localizedString(text), 14, QFont::Normal, ColorRepair::fontColor3(), parent);
        const int h = label->sizeHint().height();
        label->setGeometry(x, (headerHeight - h) / 2, width, h);
        return label;
    };
    const auto divider = [](QWidget* parent, int x) {
        VyTView* line = makeLine(ColorRepair::dividerLineColor3(), parent);
        line->setGeometry(x, (headerHeight - 10) / 2, 1, 10);
    };
    headerLabel("File Name", m_tableHeaderView, 16 + 14 + 8, 285);
    auto* typeColumn = new QWidget(m_tableHeaderView);
    typeColumn->setGeometry(426, 0, 96, headerHeight);
    divider(typeColumn, 0);
    QLabel* typeLabel = headerLabel("File Type", typeColumn, 6, 0);
    // The width was passed as 0 because it depends on the translation. It is now the text's own,
    // since the filter button follows right after it.
    typeLabel->resize(typeLabel->sizeHint().width(), typeLabel->height());
    m_filterBtn = new VyTButton(typeColumn);
    m_filterBtn->setObjectName(QStringLiteral("filterBtn"));
    m_filterBtn->setText(QString());
    const QImage normal = imageNamed(QStringLiteral("repairRecord_filter"));
    const QImage hover = imageNamed(QStringLiteral("repairRecord_filter_hover"));
    m_filterBtn->setButtonStateImages({normal, hover, hover, normal});
    // right() is the last pixel inside the label, hence the + 1. A label at x 6 and 60 wide ends
    // at pixel 65, so the button starts at 70 with 4 pixels between them.
    m_filterBtn->setGeometry(typeLabel->geometry().right() + 1 + 4, (headerHeight - 20) / 2, 20, 20);
    connect(m_filterBtn, &VyTButton::clicked, this, &RepairRecordViewController::filterButtonAction);
    divider(m_tableHeaderView, 555);
    headerLabel("File Size", m_tableHeaderView, 561, 90);
    divider(m_tableHeaderView, 685);
    headerLabel("Actions", m_tableHeaderView, 691, 100);
    // The filter menu exists from the first fixed-kind step on.
    applyFixedRepairFileType();
}

void RepairRecordViewController::buildRepairEntryPanel()
{
    m_repairEntryOverlayView = new QWidget(this);
    m_repairEntryOverlayView->setObjectName(QStringLiteral("repairEntryOverlayView"));
    // showRepairEntryPanel and fadeOverlay fetch this effect with a static_cast, so the overlay
    // must keep an effect of this type.
    auto* opacity = new QGraphicsOpacityEffect(m_repairEntryOverlayView);
    opacity->setOpacity(0);
    m_repairEntryOverlayView->setGraphicsEffect(opacity);
    m_repairEntryOverlayView->hide();

    m_repairEntryMaskView = new TrackingAreaView(m_repairEntryOverlayView);
    m_repairEntryMaskView->setObjectName(QStringLiteral("repairEntryMaskView"));
    m_repairEntryMaskView->setBackgroundColor(VyTColor(QColor(0, 0, 0, 102)));
    QPointer<RepairRecordViewController> self(this);
    // The mask fills the overlay behind the panel, so a click outside the panel lands here and
    // closes it.
    m_repairEntryMaskView->setMouseDown([self] {
        if (self)
            self->hideRepairEntryPanel();
    });

    m_repairEntryPanelView = new VyTView(m_repairEntryOverlayView);
    m_repairEntryPanelView->setObjectName(QStringLiteral("repairEntryPanelView"));
    m_repairEntryPanelView->setBackgroundColor(VyTDarkMode::colorNamed(QStringLiteral("repairRecordFilterBGColor")));
    m_repairEntryPanelView->setCornerRadius(12);

    struct Card
    {
        RepairFileType kind;
        const char* title;
        const char* image;
    };
    // This is also the left-to-right order on screen, as layoutViews walks m_cards in the order of
    // appending.
    const Card cards[] = {
        {VideoRepair, "Video Repair", "repairRecord_video"},
        {DocumentRepair, "File Repair", "repairRecord_doc"},
        {PhotoRepair, "Photo Repair", "repairRecord_photo"},
        {AudioRepair, "Audio Repair", "repairRecord_audio"},
    };
    for (const Card& c : cards) {
        auto* card = new RepairEntryCardView(c.kind, localizedString(c.title), QString::fromLatin1(c.image), false,
                                             m_repairEntryPanelView);
        // The panel starts to close before the callback runs; with no callback set, the click just
        // closes it.
        card->selectedAction = [self](RepairFileType kind) {
            if (!self)
                return;
            self->hideRepairEntryPanel();
            if (self->m_repairFunctionBlock)
                self->m_repairFunctionBlock(kind);
        };
        m_cards.append(card);
    }
}

void RepairRecordViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can come before the build, and layoutViews uses the widgets without null checks.
    if (m_viewLoaded)
        layoutViews();
}

// Stacks the page from the top. With m_titleTop 64, a 24-pixel title and a 17-pixel description,
// the title ends at 88, the description covers 96 to 113 and the header 129 to 171; the list fills
// the rest down to the bar at h - 64. The qMax calls keep sizes from going negative on a small
// page.
void RepairRecordViewController::layoutViews()
{
    const int w = width();
    const int h = height();
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(24, m_titleTop, qMax(0, w - 48), titleHeight);
    const int descHeight = m_descLabel->sizeHint().height();
    m_descLabel->setGeometry(24, m_titleLabel->geometry().bottom() + 1 + 8, qMax(0, w - 48), descHeight);
    const int descBottom = m_descLabel->geometry().bottom() + 1;
    m_tableHeaderView->setGeometry(24, descBottom + 16, qMax(0, w - 48), 42);
    m_bottomView->setGeometry(0, h - 64, w, 64);
    m_removeAllButton->setGeometry(24, 14, m_removeAllButton->width(), 36);
    m_saveAllButton->setGeometry(w - 24 - m_saveAllButton->width(), 14, m_saveAllButton->width(), 36);
    m_topLine->setGeometry(0, 0, w, 1);
    const int listTop = m_tableHeaderView->geometry().bottom() + 1;
    m_scrollView->setGeometry(24, listTop, qMax(0, w - 48), qMax(0, h - 64 - listTop));
    fitTableWidth();

    // Measured from the description, because the header is hidden while the empty page shows.
    const int emptyTop = descBottom + 96;
    m_emptyView->setGeometry(0, emptyTop, w, qMax(0, h - emptyTop));
    m_emptyImageView->setGeometry((w - 336) / 2, 0, 336, 282);
    const int textHeight = m_emptyTextLabel->heightForWidth(220);
    m_emptyTextLabel->setGeometry((w - 220) / 2, 282 + 8, 220, qMax(textHeight, 20));
    m_goToRepairButton->setGeometry((w - 178) / 2, m_emptyTextLabel->geometry().bottom() + 1 + 32, 178, 48);

    // The overlay parts are placed even while hidden, so showing the panel needs no layout.
    m_repairEntryOverlayView->setGeometry(rect());
    m_repairEntryMaskView->setGeometry(m_repairEntryOverlayView->rect());
    m_repairEntryPanelView->setGeometry(0, h - panelHeight, w, panelHeight);
    int x = 24;
    for (RepairEntryCardView* card : std::as_const(m_cards)) {
        card->setGeometry(x, 24, RepairEntryCardView::cardWidth, RepairEntryCardView::cardHeight);
        x += RepairEntryCardView::cardWidth + 20;
    }
    m_leadingLine->setGeometry(0, 0, 1, h);
}

// The height is rows times rowHeight, so reloadFilter calls this after reloadData; an empty list
// gives height 0.
void RepairRecordViewController::fitTableWidth()
{
    // From the scroll view's own frame, not its viewport: while the scroll view is hidden (the
    // page's first show, an empty list) its viewport keeps the width of the last layout.
    m_tableView->resize(m_scrollView->maximumViewportSize().width(), m_tableView->numberOfRows() * rowHeight);
}

// ---- State ----------------------------------------------------------------------------------

bool RepairRecordViewController::isFixedKind() const
{
    return fixedFilter() != RepairRecordFilterType::all;
}

RepairRecordFilterType RepairRecordViewController::fixedFilter() const
{
    return RepairRecordFilter::forKind(m_fixedRepairFileType);
}

// Creates the menu once and keeps it. m_filterBtn must exist by then, as the menu is constructed
// with it.
void RepairRecordViewController::ensureFilterMenu()
{
    if (m_filterMenuWindow)
        return;
    m_filterMenuWindow = new RepairRecordFilterMenuWindow(m_filterBtn, this);
    QPointer<RepairRecordViewController> self(this);
    m_filterMenuWindow->onSelect = [self](RepairRecordFilterType type) {
        if (!self)
            return;
        // A choice made while the kind is fixed is dropped, and the menu is set back to the fixed
        // filter.
        if (self->isFixedKind()) {
            self->applyFixedRepairFileType();
            return;
        }
        self->m_currentFilter = type;
        self->m_filterMenuWindow->updateSelectedType(type);
        self->reloadFilter();
    };
}

// Brings the button, the menu and m_currentFilter in line with the fixed kind. VideoRepair makes
// the filter video, disables the button and closes the menu. With no fixed kind the button is
// enabled and the present filter stays. reloadFilter calls this first, so a fixed filter is in
// force before rows are chosen.
void RepairRecordViewController::applyFixedRepairFileType()
{
    if (!m_viewLoaded || !m_filterBtn)
        return;
    ensureFilterMenu();
    const auto& types = RepairRecordFilter::allCases();
    if (isFixedKind()) {
        m_currentFilter = fixedFilter();
        m_filterBtn->setEnabled(false);
        m_filterMenuWindow->updateSelectedType(m_currentFilter);
        m_filterMenuWindow->closeMenu();
    } else {
        m_filterBtn->setEnabled(true);
        m_filterMenuWindow->updateSelectedType(m_currentFilter);
    }
    m_filterMenuWindow->updateEnabledTypes(QSet<RepairRecordFilterType>(types.begin(), types.end()));
}

void RepairRecordViewController::applyEntryStyle()
{
    if (!m_viewLoaded || !m_filterBtn)
        return;
    if (m_repairCollectionEntry) {
        setAutoFillBackground(true);
        // this-> is needed: inside its own initialiser the name palette already means the new
        // variable.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, ColorRepair::cellBackgroundColor().color());
        setPalette(palette);
        // The title sits 40 pixels higher than in the other mode; layoutViews must run afterwards
        // to move what is placed below it.
        m_titleTop = 24;
        m_filterBtn->hide();
    } else {
        setAutoFillBackground(false);
        m_titleTop = 64;
        m_filterBtn->show();
    }
    layoutViews();
}

// The order counts: the filter is settled first, then records are copied, chosen, shown and
// counted. Records are shared pointers, so ticks set on them last through the rebuild, whereas
// earlier row numbers may now mean other records.
void RepairRecordViewController::reloadFilter()
{
    if (!m_viewLoaded)
        return;
    applyFixedRepairFileType();
    m_allItems.clear();
    // Iterates over a snapshot instead of the live list. Nulls are left out here, which lets the
    // later loops use records unchecked.
    for (const auto& record : RepairFileManager::defaultManager().repairedRecordModels().snapshot()) {
        if (record)
            m_allItems.append(record);
    }
    m_displayItems.clear();
    for (const auto& record : std::as_const(m_allItems)) {
        if (showsUnder(record, m_currentFilter))
            m_displayItems.append(record);
    }
    m_tableView->reloadData();
    fitTableWidth();

    // Counts shown rows only, so ticked records hidden by the filter add nothing. With 2 of 5
    // ticked the header box gets state 2 and the button text ends in "(2)"; 5 of 5 gives state 1,
    // and none gives 0.
    qsizetype ticked = 0;
    for (const auto& record : std::as_const(m_displayItems)) {
        if (record->stateValue() == 1)
            ++ticked;
    }
    if (m_displayItems.isEmpty() || ticked == 0)
        m_nameHeaderCheckBox->setState(0);
    else
        m_nameHeaderCheckBox->setState(ticked == m_displayItems.size() ? 1 : 2);
    m_saveAllButton->setText(localizedString("Save All") + QStringLiteral("(%1)").arg(ticked));
    m_saveAllButton->setEnabled(ticked != 0);

    // The standalone page is empty only with no records at all: when a filter matches nothing, the
    // header must stay so that the filter can be changed. In the entry mode the filter button is
    // hidden, so an empty result shows the empty page.
    const bool empty = m_repairCollectionEntry ? m_displayItems.isEmpty() : m_allItems.isEmpty();
    m_tableHeaderView->setVisible(!empty);
    m_scrollView->setVisible(!empty);
    m_bottomView->setVisible(!empty);
    m_emptyView->setVisible(empty);
    m_removeAllButton->setEnabled(!m_displayItems.isEmpty());
}

void RepairRecordViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after being hidden (a repair list's segment only un-hides it): files repaired
    // meanwhile must be listed, so every show refreshes.
    view();
    // On the first show view() has just loaded the list; on later shows it builds nothing, and
    // this call does the refresh.
    reloadFilter();
}

void RepairRecordViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // An open menu is closed with the page instead of being left without its button.
    if (m_filterMenuWindow)
        m_filterMenuWindow->closeMenu();
}

// Rows arrive through cell callbacks and may date from before a reload, so the row actions check
// them before indexing the list.
bool RepairRecordViewController::validRow(int row) const
{
    return row >= 0 && row < m_displayItems.size();
}

QString RepairRecordViewController::analyticsPlace() const
{
    return m_repairCollectionEntry ? QStringLiteral("Repair_Sidebar") : QStringLiteral("Sidebar");
}

// ---- Table ----------------------------------------------------------------------------------

int RepairRecordViewController::numberOfRows(TableView&)
{
    return int(m_displayItems.size());
}

// Reuses a row view if the table has one to give and creates one otherwise. New rows need the
// identifier for makeView to find them later. configure runs on both, because a reused row still
// carries its old number.
QWidget* RepairRecordViewController::rowViewForRow(TableView& table, int row)
{
    auto* rowView = qobject_cast<RepairRecordTableRowView*>(table.makeView(RepairRecordTableRowView::identifier));
    if (!rowView) {
        rowView = new RepairRecordTableRowView;
        TableView::setIdentifier(rowView, RepairRecordTableRowView::identifier);
    }
    rowView->configure(row);
    return rowView;
}

QWidget* RepairRecordViewController::viewForRow(TableView& table, const QString&, int row)
{
    auto* cell = qobject_cast<RepairRecordCellView*>(table.makeView(RepairRecordCellView::identifier));
    if (!cell) {
        cell = new RepairRecordCellView;
        TableView::setIdentifier(cell, RepairRecordCellView::identifier);
    }
    if (validRow(row))
        cell->configure(m_displayItems.at(row), row);
    QPointer<RepairRecordViewController> self(this);
    // The callbacks take the row from the cell when they fire instead of capturing it here, so a
    // reused cell is not tied to an old row. They do nothing once the page is gone.
    cell->selectionChanged = [self](int r, bool selected) {
        if (self)
            self->updateItemSelection(r, selected);
    };
    cell->deleteAction = [self](int r) {
        if (self)
            self->deleteItem(r);
    };
    cell->previewAction = [self](int r) {
        if (self)
            self->previewRepairedFile(r);
    };
    cell->saveAction = [self](int r) {
        if (self)
            self->exportRepairedFile(r);
    };
    return cell;
}

// ---- Actions --------------------------------------------------------------------------------

void RepairRecordViewController::filterButtonAction()
{
    // The button is disabled for a fixed kind; a call that arrives anyway restores that state and
    // opens nothing.
    if (isFixedKind()) {
        applyFixedRepairFileType();
        return;
    }
    ensureFilterMenu();
    const auto& types = RepairRecordFilter::allCases();
    m_filterMenuWindow->updateEnabledTypes(QSet<RepairRecordFilterType>(types.begin(), types.end()));
    m_filterMenuWindow->toggle(m_currentFilter);
}

// Decides from the shown records, not from the box's own state. With 2 of 5 ticked it ticks all 5;
// with 5 of 5 it clears them. reloadFilter then sets the box to match.
void RepairRecordViewController::selectAllChanged()
{
    if (m_displayItems.isEmpty()) {
        m_nameHeaderCheckBox->setState(0);
        return;
    }
    bool allTicked = true;
    for (const auto& record : std::as_const(m_displayItems))
        allTicked = allTicked && record->stateValue() == 1;
    const qint64 state = allTicked ? 0 : 1;
    for (const auto& record : std::as_const(m_displayItems))
        record->setStateValue(state);
    reloadFilter();
}

void RepairRecordViewController::updateItemSelection(int row, bool selected)
{
    if (!validRow(row))
        return;
    // The tick lives in the record, so it lasts through reloads and filter changes.
    m_displayItems.at(row)->setStateValue(selected ? 1 : 0);
    reloadFilter();
}

void RepairRecordViewController::deleteItem(int row)
{
    if (!validRow(row))
        return;
    GABuriedManager::defaultManager().repairedClickRemoveGa({QStringLiteral("1"), QStringLiteral("History")});
    // A copy of the shared pointer keeps the record alive while the lists drop it.
    const auto record = m_displayItems.at(row);
    // The manager's list must lose the record before reloadFilter, which fills m_allItems from it
    // again.
    RepairFileManager::defaultManager().repairedRecordModels().removeOne(record);
    m_allItems.removeOne(record);
    reloadFilter();
}

// On the standalone page the chosen filter does not limit the result: with 3 videos and 2 images
// and the filter on video, it holds 5 records. In the entry mode with a fixed kind it holds that
// kind's records and leaves out the rest.
RepairRecordViewController::Records RepairRecordViewController::removeAllTargetRecords() const
{
    if (!(m_repairCollectionEntry && isFixedKind()))
        return m_allItems;
    Records targets;
    for (const auto& record : m_allItems) {
        if (showsUnder(record, fixedFilter()))
            targets.append(record);
    }
    return targets;
}

void RepairRecordViewController::removeAllAction()
{
    if (m_displayItems.isEmpty())
        return;
    const Records targets = removeAllTargetRecords();
    // Sent before the user confirms, with the number of records that would go.
    GABuriedManager::defaultManager().repairedClickRemoveGa({QString::number(targets.size()), QStringLiteral("History")});
    if (g_skipRemoveAllPrompt) {
        removeAllRecords();
        return;
    }
    AlertWindowController* alert = AlertWindowController::alertWithMessage(
        localizedString("Delete all files?"), localizedString("Cancel"), localizedString("Remove"), 4);
    alert->setShowsNoPromptOption(true);
    QPointer<RepairRecordViewController> self(this);
    QPointer<AlertWindowController> weakAlert(alert);
    // The no-prompt choice is stored whatever the answer. Response -1 removes the records; other
    // responses leave them.
    alert->beginSheetCompletionHandler([self, weakAlert](qint64 response) {
        if (!self)
            return;
        if (weakAlert && weakAlert->noPromptChecked())
            g_skipRemoveAllPrompt = true;
        if (response == -1)
            self->removeAllRecords();
    });
}

void RepairRecordViewController::removeAllRecords()
{
    auto& engineList = RepairFileManager::defaultManager().repairedRecordModels();
    if (m_repairCollectionEntry && isFixedKind()) {
        // The targets are a separate list made from m_allItems, so removing from the manager's
        // list does not disturb the loop. m_allItems must therefore be cleared after it.
        for (const auto& record : removeAllTargetRecords())
            engineList.removeOne(record);
    } else {
        engineList.clear();
    }
    m_allItems.clear();
    reloadFilter();
}

void RepairRecordViewController::saveAllAction()
{
    if (m_displayItems.isEmpty())
        return;
    // Set before exportRepairedFiles, which reads it for the analytics labels; the single-row path
    // sets it to false.
    m_isExportAll = true;
    Records ticked;
    for (const auto& record : std::as_const(m_displayItems)) {
        if (record->stateValue() == 1)
            ticked.append(record);
    }
    exportRepairedFiles(ticked);
}

void RepairRecordViewController::exportRepairedFile(int row)
{
    if (!validRow(row))
        return;
    m_isExportAll = false;
    exportRepairedFiles({m_displayItems.at(row)});
}

// Reports the click, asks for a folder, checks it and opens the export sheet. The analytics go out
// before the folder panel opens, so a cancelled panel is counted too.
void RepairRecordViewController::exportRepairedFiles(const Records& records)
{
    if (records.isEmpty())
        return;
    auto& ga = GABuriedManager::defaultManager();
    ga.repairHistorySaveGa(analyticsPlace());
    qsizetype fileCount = 0;
    QSet<QString> extensions;
    QString mode = QStringLiteral("Normal");
    for (const auto& record : records) {
        const auto advanced = record->advanceRepairedFiles();
        // Advanced results replace the normal ones in the count. One record with 2 advanced files
        // and two with 1 normal file each give 2 + 1 + 1 = 4.
        fileCount += advanced.isEmpty() ? record->repairedFiles().size() : advanced.size();
        extensions.insert(QFileInfo(record->filePath()).suffix());
        // The first record with advanced files settles the mode: "Nor_Adv" when Save All exports
        // several records, "Advance" otherwise.
        if (!advanced.isEmpty() && mode == QLatin1String("Normal"))
            mode = m_isExportAll && records.size() > 1 ? QStringLiteral("Nor_Adv") : QStringLiteral("Advance");
    }
    ga.repairedClickSaveGa({QString::number(fileCount), QStringList(extensions.begin(), extensions.end()).join(','),
                            QStringLiteral("History")});
    ga.clickSaveFileGa({mode, m_isExportAll ? QStringLiteral("Save_ListAll") : QStringLiteral("Save_ListSingle"),
                        QStringLiteral("NotConvert"), QStringLiteral("null"), QStringLiteral("History")});

    QPointer<RepairRecordViewController> self(this);
    // records is captured by value, so deleting rows or reloading while the panel is open does not
    // change what is exported.
    RepairFileManager::openFolderPanelCompletionHandler(QStringLiteral("repairRecordFolderPanel"), [self, records](const QString& folder) {
        if (!self)
            return;
        ExportFolderCheck check;
        check.writable = [](const QString& chosen) { return g_writableCheck ? g_writableCheck(chosen) : StringRepair::writable(chosen); };
        if (!acceptExportFolder(folder, check))
            return;
        // The page is checked again because it may be destroyed during the 0.1 s wait.
        delay(0.1, [self, records, folder] {
            if (self)
                self->openExportSheet(records, folder);
        });
    });
}

void RepairRecordViewController::openExportSheet(const Records& records, const QString& folder)
{
    auto* sheet = new ExportWindowController;
    sheet->setIsRepairCordEntry(true);
    sheet->setRepairedFileModels(records);
    // The records and the folder are handed over before the sheet begins.
    sheet->setExportPath(folder);
    m_exportWindowController = sheet;
    sheet->beginSheetCompletionHandler();
}

void RepairRecordViewController::previewRepairedFile(int row)
{
    if (!validRow(row))
        return;
    auto& ga = GABuriedManager::defaultManager();
    ga.repairHistoryPreviewGa(analyticsPlace());
    const auto record = m_displayItems.at(row);
    const auto viewModel = FileViewModel::create(record);
    viewModel->setRepairedModel(record);
    const quint64 status = previewStatusForFixResult(record->fixResult());
    viewModel->setStatus(status);
    const QFileInfo info(viewModel->filePath());
    const auto results = record->repairedFiles();
    // Used for the analytics alone: the first result's size, or "0KB" when there is no result or
    // the first is null.
    const QString size = !results.isEmpty() && results.first() ? results.first()->fileSize() : QStringLiteral("0KB");
    ga.clickPreviewGA({info.fileName(), info.suffix(), size,
                       status == 6 ? QStringLiteral("Advanced") : QStringLiteral("Fast"), QStringLiteral("History")});
    auto* preview = new FilePreviewWindowController;
    preview->setIsRepairCordEntry(true);
    preview->setHideAIActionButtons(true);
    preview->beginSheet(viewModel);
}

// In the entry mode the page's own kind goes straight to the callback. Without a callback, or on
// the standalone page, the user picks a kind in the panel.
void RepairRecordViewController::goToRepairAction()
{
    if (m_repairCollectionEntry && m_repairFunctionBlock) {
        m_repairFunctionBlock(m_fixedRepairFileType);
        return;
    }
    showRepairEntryPanel();
}

// ---- Repair-entry panel ---------------------------------------------------------------------

bool RepairRecordViewController::isRepairEntryPanelShown() const
{
    // isHidden concerns the overlay itself, even while the page is off screen. The answer stays
    // true during the fade-out, until its completion hides the overlay.
    return m_repairEntryOverlayView && !m_repairEntryOverlayView->isHidden();
}

void RepairRecordViewController::showRepairEntryPanel()
{
    // The overlay does not exist until the page is built.
    view();
    m_repairEntryOverlayView->show();
    m_repairEntryOverlayView->raise();
    // Raising the overlay covers the leading line, so the line is raised again after it.
    m_leadingLine->raise();
    static_cast<QGraphicsOpacityEffect*>(m_repairEntryOverlayView->graphicsEffect())->setOpacity(0);
    fadeOverlay(1, {});
}

void RepairRecordViewController::hideRepairEntryPanel()
{
    if (!isRepairEntryPanelShown())
        return;
    QPointer<RepairRecordViewController> self(this);
    // The overlay is hidden when the fade ends; hidden earlier, it would vanish at once.
    fadeOverlay(0, [self] {
        if (self)
            self->m_repairEntryOverlayView->hide();
    });
}

// Moves evenly from the present opacity, so a half-shown panel fades out from there: from 0.5 to
// 0, 75 of the 150 ms give 0.5 - 0.5 * 0.5 = 0.25. m_fadeTimer holds one fade, and a new one takes
// the old one's place.
void RepairRecordViewController::fadeOverlay(double to, std::function<void()> completion)
{
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_repairEntryOverlayView->graphicsEffect());
    const double from = effect->opacity();
    // Stepped from the dispatch clock, so the fade follows the test clock too.
    const DispatchTime started = DispatchClock::current().now();
    QPointer<RepairRecordViewController> self(this);
    m_fadeTimer = std::make_unique<DispatchTimer>(
        DispatchQueue::main(), std::chrono::milliseconds(16), [self, effect, from, to, started, completion] {
            // The overlay, its effect and the timer belong to the page, so this check comes before
            // they are touched.
            if (!self)
                return;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     DispatchClock::current().now() - started)
                                     .count();
            // Progress follows elapsed time, not a count of ticks, so late ticks do not stretch
            // the fade; a tick at 160 ms is capped at 1.
            const double t = qMin(1.0, double(elapsed) / kFadeMs);
            effect->setOpacity(from + (to - from) * t);
            if (t >= 1.0) {
                // Stops the repeating timer, which would otherwise run the completion again on the
                // next tick.
                self->m_fadeTimer->cancel();
                if (completion)
                    completion();
            }
        });
    m_fadeTimer->start();
}

ExportWindowController* RepairRecordViewController::exportWindowController() const
{
    return m_exportWindowController;
}
