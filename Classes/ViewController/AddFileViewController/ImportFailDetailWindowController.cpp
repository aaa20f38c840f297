/*
 * Builds a fixed-size sheet around a two-column table of failed files and turns the ways of
 * leaving it into two answers. The factory stores the items first, then windowDidLoad fills in
 * texts and colours and loads the table, which calls back into this object for row count, row
 * views, cells and heights. Name cells and row heights share splitTextForFirstLine, so the break
 * that is measured is the break that is shown. OK, cancel, Escape and a window close end in
 * rightButtonAction, and the delayed request click ends in leftButtonAction.
 */
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "ViewController/AddFileViewController/FailPathCellView.h"

namespace {

// These identifiers both register the columns and select the cell kind in viewForTableColumn, so
// the two uses must stay the same.
const QString kPathColumn = QStringLiteral("failpathcell");
const QString kReasonColumn = QStringLiteral("failreasoncell");
// The click on the request area is answered after this pause.
constexpr std::chrono::milliseconds kRequestDelay{500};
constexpr double kTwoLineRowHeight = 48;
constexpr double kOneLineRowHeight = 32;

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

// Keeps what follows the last slash: in "a/b.mov" the slash is at index 1 and mid(2) gives
// "b.mov". A path without a slash comes back whole, and one that ends in a slash gives an empty
// name.
QString fileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

ImportFailDetailWindowController* ImportFailDetailWindowController::importWindowController(
    const QList<ImportFailItem>& failItems, bool isAllFail)
{
    auto* controller = new ImportFailDetailWindowController();
    // Both values must be set before windowDidLoad, which puts the item count in the title, picks
    // the partial-failure texts by the flag and reloads the table from the list.
    controller->m_failItems = failItems;
    controller->m_isAllFail = isAllFail;
    controller->windowDidLoad();
    return controller;
}

ImportFailDetailWindowController::ImportFailDetailWindowController()
{
    setFixedSize(520, 440);
    // Lets what lies behind the sheet show through outside the rounded corners of m_mainView.
    setAttribute(Qt::WA_TranslucentBackground);
    m_mainView = new VyTView(this);
    // The background panel is not in the layout, so its geometry is set by hand here and again
    // once the sheet has begun.
    m_mainView->setGeometry(rect());
    m_mainView->setCornerRadius(10);
    m_mainView->setBackgroundColor(ColorRepair::alertBackgroundColor());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(systemFont(16, QFont::DemiBold));
    m_subLabel = new QLabel(this);
    m_subLabel->setTextFormat(Qt::PlainText);
    m_tableView = new VyTableView(this);
    m_tableView->addTableColumn(kPathColumn, 300);
    // The side margins of 24 leave 520 - 48 = 472 for the table, and the two columns take 300 +
    // 168 = 468 of it. A wider column has to fit in the same space.
    m_tableView->addTableColumn(kReasonColumn, 168);
    m_tipLabel = new QLabel(this);
    m_tipLabel->setWordWrap(true);
    m_submitFormatSelectedView = new VySelectView(this);
    auto* submitLayout = new QHBoxLayout(m_submitFormatSelectedView);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    m_submitIcon = new QLabel(m_submitFormatSelectedView);
    m_submitLabel = new QLabel(m_submitFormatSelectedView);
    submitLayout->addWidget(m_submitIcon);
    submitLayout->addWidget(m_submitLabel);
    submitLayout->addStretch(1);
    m_okBtn = new VyTButton(this);
    m_okBtn->setFixedSize(100, 32);

    layout->addWidget(m_titleLabel);
    layout->addWidget(m_subLabel);
    // The stretch of 1 gives the table the height that the labels and the button leave over.
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_tipLabel);
    layout->addWidget(m_submitFormatSelectedView);
    layout->addWidget(m_okBtn, 0, Qt::AlignRight);

    connect(m_okBtn, &QAbstractButton::clicked, this, &ImportFailDetailWindowController::okAction);
}

ImportFailDetailWindowController::~ImportFailDetailWindowController()
{
    QeLogInfo(QStringLiteral("ImportFailDetailWindowController dealloc"));
}

void ImportFailDetailWindowController::windowDidLoad()
{
    // The panel fills the whole sheet, so it has to lie at the bottom of the stacking order or it
    // would cover the labels and the table.
    m_mainView->lower();

    m_tableView->setTableDelegate(this);
    m_tableView->setBorderWidth(1);
    m_tableView->setBorderColor(ColorRepair::submitFormatBorderColor());
    m_tableView->setCornerRadius(8);
    m_tableView->setGridColor(ColorRepair::submitFormatBorderColor());
    m_tableView->setHeaderBackgroundColor(ColorRepair::submitListBgColor2());
    m_tableView->setHeaderHeight(44);
    m_tableView->setHeaderTextColor(ColorRepair::alertMiddleText());
    m_tableView->setHeaderLineColor(ColorRepair::submitFormatBorderColor());
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are not selectable: no focus frame on a cell either.
    m_tableView->setFocusPolicy(Qt::NoFocus);

    const QString nameFormat = QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("      %1")
                                                                                      : QStringLiteral("   %1");
    m_tableView->setColumnTitle(kPathColumn, nameFormat.arg(localizedString("Filename")));
    m_tableView->setColumnTitle(kReasonColumn, localizedString("   Reason"));
    m_tableView->setHeaderFont(systemFont(12, QFont::Bold));
    m_tableView->drawTableViewHeader();
    m_tableView->drawTableViewBorder();

    m_tipLabel->setText(
        localizedString("Please verify that file format is supported, or rename the file and upload again."));
    setTextColor(m_tipLabel, ColorRepair::fontColor3());
    m_submitLabel->setText(localizedString("Submit Request"));
    setTextColor(m_submitLabel, QColor(48, 133, 255));

    // The translated text carries a printf-style marker that QString::arg does not recognise, so
    // it is replaced as plain text; three items give "3 File(s) Failed to Add" in English.
    m_titleLabel->setText(
        localizedString("%ld File(s) Failed to Add").replace(QStringLiteral("%ld"), QString::number(m_failItems.size())));
    setTextColor(m_titleLabel, ColorRepair::alertMiddleText());
    m_titleLabelCenterY = 0;
    m_subLabel->hide();
    // When some files were added, the title set above is replaced by one without a count and the
    // sub-line becomes visible.
    if (!m_isAllFail) {
        m_subLabel->setText(localizedString("Other files added successfully:"));
        m_subLabel->show();
        m_titleLabel->setText(localizedString("Some Files Failed to Add"));
        m_titleLabelCenterY = -20;
    }

    VyTButtonCustom::setRightBtnColorNew(*m_okBtn);
    m_okBtn->setText(localizedString("OK"));
    VyTButtonCustom::updateLayout2(*m_okBtn);

    // The sheet may be destroyed during the delay, so the callbacks hold a guarded pointer and do
    // nothing once it is null.
    QPointer<ImportFailDetailWindowController> self(this);
    m_submitFormatSelectedView->setViewDidSelected([self](VySelectView*, bool) {
        DispatchQueue::main().asyncAfter(kRequestDelay, [self] {
            if (self)
                self->requestFormat();
        });
    });

    m_tableView->reloadData();
    m_tableView->scrollToTop();
}

// Works by overwriting texts that windowDidLoad has set, which the factory has already run by the
// time a caller holds the sheet. Hiding the request area also takes away the click that leads to
// requestFormat.
void ImportFailDetailWindowController::setAIExpandImageType()
{
    m_isAiExpand = true;
    m_titleLabel->setText(localizedString("Failed to expand the image."));
    m_submitFormatSelectedView->hide();
    m_tipLabel->setText(localizedString("Please upload a JPG/JPEG image"));
}

void ImportFailDetailWindowController::beginSheetCompletionHandler(CompletionHandler handler)
{
    SheetWindowController::beginSheetCompletionHandler(std::move(handler));
    QPointer<ImportFailDetailWindowController> self(this);
    // Queued so that it runs after the current main-queue work; the sheet may be gone by then,
    // hence the check. The layout is activated first because the table's heights depend on its
    // column widths, and the panel then takes the sheet's final rectangle.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->layout()->activate();
        self->m_mainView->setGeometry(self->rect());
        self->m_tableView->reloadData();
        self->m_tableView->noteHeightOfRowsWithIndexesChanged();
    });
}

void ImportFailDetailWindowController::requestFormat()
{
    // A click that arrives after the sheet began to close is not a second answer.
    if (isClosing())
        return;
    // Reported only after the closing check, so a click that came too late is not counted.
    GABuriedManager::defaultManager().clickRepairFormatUpload();
    leftButtonAction();
}

void ImportFailDetailWindowController::okAction()
{
    rightButtonAction();
}

void ImportFailDetailWindowController::cancelBtnAction()
{
    rightButtonAction();
}

// Escape is routed through the same answer as OK, so the opener's handler hears of it as an
// ordinary close.
void ImportFailDetailWindowController::reject()
{
    rightButtonAction();
}

// A close request from outside is refused and turned into the OK answer. Once the sheet is
// closing, the event is accepted, since refusing it then would keep the window open.
void ImportFailDetailWindowController::closeEvent(QCloseEvent* event)
{
    if (isClosing()) {
        event->accept();
        return;
    }
    event->ignore();
    rightButtonAction();
}

// An unknown reason gives a null string: the row still appears, with an empty reason that never
// asks for a second line.
QString ImportFailDetailWindowController::reasonText(quint64 reason)
{
    switch (reason) {
    case ImportFailItem::CannotRead: return localizedString("Failed to read");
    case ImportFailItem::AlreadyListed: return localizedString("Already in the list");
    case ImportFailItem::NotSupported: return localizedString("Format not supported");
    case ImportFailItem::TooSmall: return localizedString("File too small");
    case ImportFailItem::NoPermission: return localizedString("No permission to read");
    default: return QString();
    }
}

// Lays out just one line and cuts the text where that line ends. The break falls at a word
// boundary if there is one, otherwise inside the word, which long file names without spaces need.
// If 20 of 26 characters fit, the result is the first 20 and the last 6, and joining the parts
// gives the text back.
std::pair<QString, QString> ImportFailDetailWindowController::splitTextForFirstLine(const QString& text,
                                                                                    const QFont& font, double width)
{
    if (width <= 0 || text.isEmpty())
        return {QString(QLatin1String("")), QString(QLatin1String(""))};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Starts as the full length, so if no line can be made the whole text counts as the first line
    // and the rest is empty.
    qsizetype length = text.size();
    if (line.isValid()) {
        line.setLineWidth(width);
        length = line.textLength();
    }
    layout.endLayout();
    return {text.left(length), text.mid(length)};
}

// ---- Table -------------------------------------------------------------------------------------

qint64 ImportFailDetailWindowController::numberOfRowsInTableView(VyTableView*)
{
    return m_failItems.size();
}

// Identifier and delegate are set once, when a row view is made. Row number and colours are set on
// each call, because a reused view still carries those of its earlier row. Rows 1, 3, 5 get the
// second colour, and even rows get a default VyTColor in its place.
VyTableRowView* ImportFailDetailWindowController::rowViewForRow(VyTableView* tableView, qint64 row)
{
    const QString identifier = QStringLiteral("VyTableRowView");
    VyTableRowView* rowView = tableView->reusableRowView(identifier, row);
    if (!rowView) {
        rowView = new VyTableRowView(tableView);
        rowView->setIdentifier(identifier);
        rowView->setDelegate(this);
    }
    rowView->setRow(row);
    rowView->setBackgroundColor(ColorRepair::submitListBgColor());
    rowView->setAlternateColor(row % 2 == 1 ? VyTColor(ColorRepair::submitListBgColor2()) : VyTColor());
    return rowView;
}

QWidget* ImportFailDetailWindowController::viewForTableColumn(VyTableView* tableView, const QString& column,
                                                               qint64 row)
{
    if (row < 0 || row >= m_failItems.size())
        return nullptr;
    const ImportFailItem& item = m_failItems[row];
    if (column == kPathColumn) {
        auto* cell = new FailPathCellView();
        QLabel* field = cell->textField();
        setTextColor(field, ColorRepair::submitFormatFontColor());
        field->setFont(systemFont(13));
        const QString name = fileName(item.path);
        // The 4 matches the cell's left and right margins of 2 each, so a column of 300 leaves 296
        // for the text. Changing those margins means changing this and heightOfRow too.
        const int width = tableView->columnWidthOf(kPathColumn) - 4;
        const auto [first, rest] = splitTextForFirstLine(name, field->font(), width);
        cell->setLines(first, rest, name, width);
        return cell;
    }
    // Any column other than the name column is treated as the reason column.
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(6, 0, 2, 0);
    setTextColor(label, ColorRepair::submitFormatFontColor());
    label->setFont(systemFont(13));
    label->setText(reasonText(item.reason));
    label->setToolTip(label->text());
    return label;
}

// Measures with the same font size and name width as the cells, so a row is tall exactly when its
// name or its reason breaks: 48 for a break in either, 32 otherwise. A name too long for two lines
// still gets 48, because the cell elides the remainder. A row outside the list gets the one-line
// height.
double ImportFailDetailWindowController::heightOfRow(VyTableView* tableView, qint64 row)
{
    if (row < 0 || row >= m_failItems.size())
        return kOneLineRowHeight;
    const ImportFailItem& item = m_failItems[row];
    const QFont font = systemFont(13);
    const auto name = splitTextForFirstLine(fileName(item.path), font, tableView->columnWidthOf(kPathColumn) - 4);
    const auto reason = splitTextForFirstLine(reasonText(item.reason), font, tableView->columnWidthOf(kReasonColumn) - 4);
    return (!name.second.isEmpty() || !reason.second.isEmpty()) ? kTwoLineRowHeight : kOneLineRowHeight;
}
