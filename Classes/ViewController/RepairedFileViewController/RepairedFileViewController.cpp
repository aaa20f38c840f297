/*
 * Builds and drives a two-sided page: a list of repaired files with select-all and export on the
 * left, and a preview, its facts, a thumbnail strip and advanced-repair buttons on the right. The
 * first view() call runs viewDidLoad(), which builds both halves before it wires handlers to them,
 * so the widget members must not be used earlier. Layouts place most widgets, while the empty
 * notice and the file box's contents are placed by hand from resizeEvent(). Show and hide events
 * are turned into paired viewDidAppear() and viewDidDisappear() calls. The extension test and the
 * row order use no widget.
 */
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

#include "Subscription.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/QeImageView.h"
#include "CustomUI/View/ScrollView/QeScrollView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"

namespace {

// Shared by the page layout and layoutEmptyView(), so the empty notice starts level with the split
// view.
constexpr int kTopMargin = 5;
// The facts line (name, size, dimensions, device) above the file box's strip and invitation.
constexpr int kFactsHeight = 56;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& style = QString())
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// Builds a fixed-size button from a tracking view and a centred label. The label comes back
// through title, which must not be null, so that viewDidLoad() can set its text later, along with
// the mouse handler. The label lets mouse events through, so a press on the text reaches the
// button.
TrackingAreaView* makeProButton(QWidget* parent, const char* name, QLabel** title, const char* titleName)
{
    auto* button = new TrackingAreaView(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setBackgroundColor(QColor(47, 105, 255));
    button->setCornerRadius(4);
    button->setFixedSize(160, 32);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(8, 0, 8, 0);
    *title = makeLabel(button, titleName, QStringLiteral("color: white; font-size: 13px;"));
    (*title)->setAlignment(Qt::AlignCenter);
    (*title)->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(*title);
    return button;
}

} // namespace

RepairedFileViewController::RepairedFileViewController(QWidget* parent)
    : QWidget(parent)
    , m_observations(std::make_unique<Subscription>())
{
    setObjectName(QStringLiteral("RepairedFileViewController"));
}

RepairedFileViewController::~RepairedFileViewController()
{
    m_observations->cancel();
    // The previewers' views sit inside this page's widgets, which go before the page's other
    // children: end the previewers while their views still exist.
    delete m_player;
    delete m_audioPreViewController;
}

QWidget* RepairedFileViewController::view()
{
    if (!m_viewLoaded) {
        // Set before the build, so a view() call made from inside viewDidLoad() returns at once
        // instead of building the page a second time.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void RepairedFileViewController::setSelectCount(quint64 count)
{
    // An equal count stays silent, so listeners hear only real changes. The new value is stored
    // before the signal, so a slot that reads it gets the same number as its argument.
    if (m_selectCount == count)
        return;
    m_selectCount = count;
    emit selectCountChanged(count);
}

// ---- The advanced-repair extension test ----------------------------------------------------------

bool RepairedFileViewController::supportsAdvancedRepair(const QString& path, quint64 currentFunction)
{
    // The lists are searched as text, as they always were: run-together entries ("sr2mp3",
    // "mjpegjpg") still let "mp3", "sr2" and "jpg" through.
    static const QString documents = QStringLiteral("psd/psb");
    static const QString media = QStringLiteral(
        "mp4/mov/m4v/3g2/3gp/avi/flv/mpeg/mts/mxf/rmvb/rm/swf/wmv/mkv/rsv/mjpg/mjpegjpg/jpeg/cr2/cr3/gif/nef/dng/"
        "png/heic/webp/arw/raw/orf/raf/sr2mp3/aac/m4a/wav/flac/wma/");
    // The text after the last dot of the file name (no QFileInfo: this runs for every row of
    // every sort).
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Three cases have no extension: no dot at all, a last dot in a folder name, as in "/a.b/file"
    // (dot 2, slash 4), and a dot at the end, as in "photo.". The last needs its own test, since
    // contains() finds an empty text in either list and would answer true. A name such as ".mp4"
    // passes and gives "mp4".
    if (dot < 0 || dot < slash || dot + 1 >= path.size())
        return false;
    const QString extension = path.mid(dot + 1).toLower();
    // DocumentRepair searches only the short list, and the other functions the media list. So
    // "/x/A.PSD" gives "psd", which passes for DocumentRepair and fails for the rest, as the media
    // list does not contain it.
    return (currentFunction == DocumentRepair ? documents : media).contains(extension);
}

bool RepairedFileViewController::supportsAdvancedRepair(const QString& path)
{
    return supportsAdvancedRepair(path, Utilities::currentFunction());
}

// Strict ordering for a sort: lower fixResult() first, and among equal results the rows that
// support advanced repair before those that do not. Two rows alike in both give false either way
// round, as a sort's comparison must. Both pointers have to be set, because they are used without
// a test.
bool RepairedFileViewController::rowLessThan(const std::shared_ptr<RepairedFileViewModel>& a,
                                             const std::shared_ptr<RepairedFileViewModel>& b, quint64 currentFunction)
{
    const quint64 fa = a->fixResult();
    const quint64 fb = b->fixResult();
    if (fa != fb)
        return fa < fb;
    return supportsAdvancedRepair(a->filePath(), currentFunction) && !supportsAdvancedRepair(b->filePath(), currentFunction);
}

// ---- Set-up --------------------------------------------------------------------------------------

void RepairedFileViewController::viewDidLoad()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, kTopMargin, 0, 0);
    m_splitView = new QSplitter(Qt::Horizontal, this);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    root->addWidget(m_splitView);
    // The left half goes first, because the splitter numbers its panes in the order they are added
    // and the stretch factors below address them as 0 and 1. The code after this point uses
    // widgets that these two calls create.
    buildLeft();
    buildRight();
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 1);

    m_splitLeftView->setBackgroundColor(QColor(255, 255, 255));
    m_exportBtn->setText(localizedString("Export Selected"));
    VyTButtonCustom::setUIGradient(*m_exportBtn);
    VyTButtonCustom::updateLayout(*m_exportBtn);
    configureCollectionView();
    initPreview();
    m_fixFailContainer->setBackgroundColor(QColor(255, 255, 255));
    m_fixFailContainer->hide();
    // The split view's rounded corners.
    m_splitView->setStyleSheet(QStringLiteral("QSplitter { border-radius: 8px; background: white; }"));
    m_emptyView->setBackgroundColor(QColor::fromRgbF(244 / 255.0, 249 / 255.0, 1.0, 1.0));

    // The handlers below hold this guarded pointer, which turns null when the page is destroyed,
    // and test it before touching a member.
    QPointer<RepairedFileViewController> self(this);
    for (TrackingAreaView* button : {m_proFixBtn, m_proFixBtnBottom, m_proFixBtnBottom2}) {
        button->setMouseDown([self] {
            if (!self)
                return;
            self->m_proRepairFileModel = self->m_selectedFileModel;
            self->startProRepair();
        });
        button->setHandCursor(true);
    }
    const QString invitation = localizedString("Unsatisfied with the repair results? Try Advanced Repair.");
    m_proFixLableBottom->setText(invitation);
    m_proFixLableBottom2->setText(invitation);

    m_collectionView->setKeyBoardDelegate(this);
    m_tableView->setDataSource(this);
    m_tableView->setAllowsSelection(true);
    connect(m_tableView, &TableView::selectionChanged, this, [this](int row) {
        updateRowHighlights();
        tableViewSelectionDidChange(row);
    });
    m_repairedViewModels.clear();

    // The label follows the count, the button the box; both start from the current values.
    const auto selectCountChanged = [self](quint64 count) {
        if (self)
            self->m_selectAllText->setText(
                QStringLiteral("%1(%2)").arg(localizedString("Select all files repaired successfully")).arg(count));
    };
    m_observations->add(connect(this, &RepairedFileViewController::selectCountChanged, this, selectCountChanged));
    // setSelectCount() is silent for an unchanged count, so without this call the label would stay
    // empty until the first change. A count of 3 ends the text in "(3)".
    selectCountChanged(m_selectCount);
    const auto boxChanged = [self](int state) {
        if (self)
            self->m_exportBtn->setEnabled(state != 0);
    };
    m_observations->add(connect(m_selectAllBtn, &CheckBoxBtn::stateChanged, this, boxChanged));
    boxChanged(m_selectAllBtn->state());

    // Makes the text beside the box act like the box. It does nothing while the box is disabled or
    // the list is empty. State 1 goes to 0 and any other value to 1; selectAllAction() is then
    // called directly, because the clicked signal that otherwise leads to it comes from a click on
    // the box itself.
    m_selectAllTextTrack->setMouseDown([self] {
        if (!self || !self->m_selectAllBtn->isEnabled() || self->m_repairedViewModels.isEmpty())
            return;
        self->m_selectAllBtn->setState(self->m_selectAllBtn->state() == 1 ? 0 : 1);
        self->selectAllAction(self->m_selectAllBtn);
    });

    m_repairFailText->drawLinkTextFiledAttributed(localizedString("Failed"), QString(), VyTColor(), VyTColor(),
                                                  QFont(), {});
    for (QLabel* label : {m_advancedRepairText, m_advancedRepairTextBottom, m_advancedRepairTextBottom2})
        label->setText(localizedString("Advanced Repair"));
    m_emptyText->setText(localizedString("No repaired files"));

    updateArrowsForContent();

    m_zipPreviewView->setBackgroundColor(QColor(255, 255, 255));
    m_zipTableView->setTableDelegate(this);
    m_zipScrollView->setStyleSheet(
        QStringLiteral("QScrollArea#zipScrollView { border: 1px solid rgba(237, 241, 251, 0.9); border-radius: 8px; }"));
    m_zipScrollView->setIsZip(true);
    m_zipTableHeadView->setBorderWidth(1.0);
    m_zipTableHeadView->setBorderColor(QColor::fromRgbF(237 / 255.0, 241 / 255.0, 251 / 255.0, 0.8));
}

void RepairedFileViewController::buildLeft()
{
    m_splitLeftView = new VyTView(m_splitView);
    m_splitLeftView->setObjectName(QStringLiteral("splitLeftView"));
    m_splitView->addWidget(m_splitLeftView);
    auto* column = new QVBoxLayout(m_splitLeftView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(m_splitLeftView);
    header->setObjectName(QStringLiteral("tableHeader"));
    header->setFixedHeight(52);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    m_selectAllBtn = new CheckBoxBtn(header);
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_selectAllBtn->setText(QString());
    connect(m_selectAllBtn, &QAbstractButton::clicked, this, [this] { selectAllAction(m_selectAllBtn); });
    row->addWidget(m_selectAllBtn);
    m_selectAllTextTrack = new TrackingAreaView(header);
    m_selectAllTextTrack->setObjectName(QStringLiteral("selectAllTextTrack"));
    auto* trackLayout = new QHBoxLayout(m_selectAllTextTrack);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    m_selectAllText = makeLabel(m_selectAllTextTrack, "selectAllText", QStringLiteral("color: #1D2129; font-size: 14px;"));
    m_selectAllText->setAttribute(Qt::WA_TransparentForMouseEvents);
    trackLayout->addWidget(m_selectAllText);
    row->addWidget(m_selectAllTextTrack, 1);
    m_exportBtn = new VyTButton(header);
    m_exportBtn->setObjectName(QStringLiteral("exportBtn"));
    m_exportBtn->setFixedSize(140, 32);
    connect(m_exportBtn, &QAbstractButton::clicked, this, [this] { exportAction(); });
    row->addWidget(m_exportBtn);
    column->addWidget(header);

    m_tableScrollView = new QScrollArea(m_splitLeftView);
    m_tableScrollView->setObjectName(QStringLiteral("tableScrollView"));
    m_tableScrollView->setFrameShape(QFrame::NoFrame);
    // The table sizes itself to its rows; its width follows the viewport (see eventFilter).
    m_tableScrollView->setWidgetResizable(false);
    m_tableScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent, because setWidget() below hands its ownership to the scroll area.
    m_tableView = new TableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setRowHeight(72);
    m_tableScrollView->setWidget(m_tableView);
    // The filter watches the viewport rather than the scroll area, since the viewport is what
    // loses width when the vertical scroll bar takes room.
    m_tableScrollView->viewport()->installEventFilter(this);
    column->addWidget(m_tableScrollView, 1);

    // A child of the page rather than of the left half, and in no layout: it can cover the whole
    // split view, above which it is stacked as the later sibling. layoutEmptyView() sets its
    // rectangle.
    m_emptyView = new VyTView(this);
    m_emptyView->setObjectName(QStringLiteral("emptyView"));
    auto* emptyLayout = new QVBoxLayout(m_emptyView);
    m_emptyText = makeLabel(m_emptyView, "emptyText", QStringLiteral("color: rgba(0, 0, 0, 0.6); font-size: 16px;"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    m_emptyView->hide();
}

void RepairedFileViewController::buildRight()
{
    m_splitRigthView = new VyTView(m_splitView);
    m_splitRigthView->setObjectName(QStringLiteral("splitRigthView"));
    m_splitView->addWidget(m_splitRigthView);
    auto* column = new QVBoxLayout(m_splitRigthView);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(8);

    m_preViewContainer = new QWidget(m_splitRigthView);
    m_preViewContainer->setObjectName(QStringLiteral("preViewContainer"));
    m_preViewContainer->setMinimumSize(300, 200);
    // Of the column's entries only this one is given a stretch, so the preview takes the height
    // left over.
    column->addWidget(m_preViewContainer, 1);

    // Kept out of the column, so it takes no room there; viewDidLoad() hides it at the start.
    m_fixFailContainer = new VyTView(m_splitRigthView);
    m_fixFailContainer->setObjectName(QStringLiteral("fixFailContainer"));
    auto* fail = new QVBoxLayout(m_fixFailContainer);
    fail->setAlignment(Qt::AlignCenter);
    m_fixFailImageView = new QeImageView(m_fixFailContainer);
    m_fixFailImageView->setObjectName(QStringLiteral("fixFailImageView"));
    m_fixFailImageView->setFixedSize(160, 120);
    fail->addWidget(m_fixFailImageView, 0, Qt::AlignHCenter);
    m_repairFailText = new VyTLinkTextField(m_fixFailContainer);
    m_repairFailText->setObjectName(QStringLiteral("repairFailText"));
    m_repairFailText->setMinimumSize(360, 44);
    fail->addWidget(m_repairFailText, 0, Qt::AlignHCenter);
    m_proFixBtn = makeProButton(m_fixFailContainer, "ProFixBtn", &m_advancedRepairText, "advancedRepairText");
    fail->addWidget(m_proFixBtn, 0, Qt::AlignHCenter);

    // This box has no layout of its own; layoutFileBox() places its children, so a widget added
    // here needs a rectangle there too.
    m_fileBox = new VyTView(m_splitRigthView);
    m_fileBox->setObjectName(QStringLiteral("fileBox"));
    m_previewFileName = makeLabel(m_fileBox, "previewFileName", QStringLiteral("color: #1D2129; font-size: 14px;"));
    m_previewFileSize = makeLabel(m_fileBox, "previewFileSize", QStringLiteral("color: rgba(0,0,0,0.6); font-size: 12px;"));
    m_previewFilePixelImage = new QeImageView(m_fileBox);
    m_previewFilePixelImage->setObjectName(QStringLiteral("previewFilePixelImage"));
    m_previewFilePixelImage->setImageName(QStringLiteral("image_camera"));
    m_previewFilePixel = makeLabel(m_fileBox, "previewFilePixel", QStringLiteral("color: rgba(0,0,0,0.6); font-size: 12px;"));
    m_cameraIcon = new QeImageView(m_fileBox);
    m_cameraIcon->setObjectName(QStringLiteral("cameraIcon"));
    m_previewDevice = makeLabel(m_fileBox, "previewDevice", QStringLiteral("color: rgba(0,0,0,0.6); font-size: 12px;"));
    m_scrollView = new QeScrollView(m_fileBox);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setWidgetResizable(true);
    m_collectionView = new KBCollectionView;
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_scrollView->setWidget(m_collectionView);
    m_leftButton = new QPushButton(QStringLiteral("\u2039"), m_fileBox);
    m_leftButton->setObjectName(QStringLiteral("leftButton"));
    m_rightButton = new QPushButton(QStringLiteral("\u203A"), m_fileBox);
    m_rightButton->setObjectName(QStringLiteral("rightButton"));
    connect(m_leftButton, &QPushButton::clicked, this, [this] { previewBack(); });
    connect(m_rightButton, &QPushButton::clicked, this, [this] { previewNext(); });
    m_proFixLableBottom = makeLabel(m_fileBox, "proFixLableBottom", QStringLiteral("color: rgba(0,0,0,0.6); font-size: 13px;"));
    m_proFixBtnBottom = makeProButton(m_fileBox, "proFixBtnBottom", &m_advancedRepairTextBottom, "advancedRepairTextBottom");
    // The height is fixed at m_fileBoxHeight plus the 56 px facts line, the same split that
    // layoutFileBox() assumes. If m_fileBoxHeight were 150, the box would be 206 px high.
    m_fileBox->setFixedHeight(m_fileBoxHeight + kFactsHeight);
    column->addWidget(m_fileBox);

    auto* bottom2 = new QWidget(m_splitRigthView);
    bottom2->setObjectName(QStringLiteral("proFixBottom2Row"));
    auto* row2 = new QHBoxLayout(bottom2);
    row2->setContentsMargins(18, 0, 18, 0);
    m_proFixLableBottom2 = makeLabel(bottom2, "proFixLableBottom2", QStringLiteral("color: rgba(0,0,0,0.6); font-size: 13px;"));
    row2->addWidget(m_proFixLableBottom2, 1);
    m_proFixBtnBottom2 = makeProButton(bottom2, "proFixBtnBottom2", &m_advancedRepairTextBottom2, "advancedRepairTextBottom2");
    row2->addWidget(m_proFixBtnBottom2);
    column->addWidget(bottom2);

    buildZipPane();
}

void RepairedFileViewController::buildZipPane()
{
    // Made without a parent and left out of the right-hand column; viewDidLoad() finishes its
    // set-up once buildRight() has returned.
    m_zipPreviewView = new VyTView;
    m_zipPreviewView->setObjectName(QStringLiteral("zipPreviewView"));
    auto* column = new QVBoxLayout(m_zipPreviewView);
    column->setContentsMargins(18, 18, 18, 18);
    m_zipTableHeadView = new VyTView(m_zipPreviewView);
    m_zipTableHeadView->setObjectName(QStringLiteral("zipTableHeadView"));
    auto* head = new QHBoxLayout(m_zipTableHeadView);
    m_zipFileName = makeLabel(m_zipTableHeadView, "zipFileName", QStringLiteral("color: #1D2129; font-size: 14px;"));
    m_zipFileSize = makeLabel(m_zipTableHeadView, "zipFileSize");
    head->addWidget(m_zipFileName, 1);
    head->addWidget(m_zipFileSize);
    column->addWidget(m_zipTableHeadView);
    m_zipScrollView = new QeScrollView(m_zipPreviewView);
    m_zipScrollView->setObjectName(QStringLiteral("zipScrollView"));
    m_zipScrollView->setWidgetResizable(true);
    m_zipTableView = new VyTableView;
    m_zipTableView->setObjectName(QStringLiteral("zipTableView"));
    m_zipTableView->addTableColumn(QStringLiteral("NameColumn"), 260);
    m_zipTableView->addTableColumn(QStringLiteral("SizeColumn"), 110);
    m_zipTableView->addTableColumn(QStringLiteral("TypeColumn"), 110);
    m_zipTableView->setResizingColumn(QStringLiteral("NameColumn"));
    m_zipTableView->setHeaderHeight(36);
    m_zipTableView->setHeaderBackgroundColor(QColor(244, 249, 255));
    m_zipTableView->setHeaderTextColor(QColor(0, 0, 0, 153));
    m_zipTableView->setHeaderLineColor(QColor(237, 241, 251));
    m_zipTableView->setShowGrid(false);
    m_zipTableView->drawTableViewHeader();
    m_zipScrollView->setWidget(m_zipTableView);
    column->addWidget(m_zipScrollView, 1);
    m_zipExportLinkLable = new VyTLinkTextField(m_zipPreviewView);
    m_zipExportLinkLable->setObjectName(QStringLiteral("zipExportLinkLable"));
    m_zipExportLinkLable->setMinimumHeight(24);
    column->addWidget(m_zipExportLinkLable);
}

void RepairedFileViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resize events can arrive before view() has built the page, and the two calls below use
    // widgets that exist only after that.
    if (!m_viewLoaded)
        return;
    layoutEmptyView();
    layoutFileBox();
}

void RepairedFileViewController::layoutEmptyView()
{
    // A page of 800 x 600 gives a notice of 800 x 595 starting at y 5. On a page lower than 5 px
    // the height is held at 0 rather than going negative.
    m_emptyView->setGeometry(0, kTopMargin, width(), std::max(0, height() - kTopMargin));
}

void RepairedFileViewController::layoutFileBox()
{
    // The facts line heads the box; the strip and the invitation sit below it at the box's
    // layout values, measured from the facts line's bottom.
    const int w = m_fileBox->width();
    // Widths that follow the box are held at 0 or more, since the box can be narrower than the
    // margins taken off it. With w at 500 the name gets 464 and the device 212.
    m_previewFileName->setGeometry(18, 8, std::max(0, w - 36), 20);
    m_previewFileSize->setGeometry(18, 32, 90, 18);
    m_previewFilePixelImage->setGeometry(112, 33, 16, 16);
    m_previewFilePixel->setGeometry(132, 32, 110, 18);
    m_cameraIcon->setGeometry(250, 33, 16, 16);
    m_previewDevice->setGeometry(270, 32, std::max(0, w - 288), 18);
    const int top = kFactsHeight;
    const int stripHeight = 60;
    // The strip is measured up from the bottom of the part below the facts line. With
    // m_fileBoxHeight 150 and m_scrollViewButtomLayout 50 it starts at 56 + (150 - 50 - 60) = 96.
    // With 120 instead of 50 the difference is -30, held at 0, so the strip starts at 56 and does
    // not rise into the facts line.
    const int stripTop = top + std::max(0, m_fileBoxHeight - m_scrollViewButtomLayout - stripHeight);
    // The 44 px at each side hold an arrow: 14 px margin, 24 px button and 6 px gap. The offset of
    // 18 is (60 - 24) / 2, which centres the arrows on the strip's height.
    m_scrollView->setGeometry(44, stripTop, std::max(0, w - 88), stripHeight);
    m_leftButton->setGeometry(14, stripTop + 18, 24, 24);
    m_rightButton->setGeometry(w - 38, stripTop + 18, 24, 24);
    m_proFixLableBottom->setGeometry(18, top + m_proFixLableTopLayout, std::max(0, w - 36), 20);
    m_proFixBtnBottom->move(18, top + m_proFixBtnTopLayout);
}

int RepairedFileViewController::factsHeight()
{
    return kFactsHeight;
}

void RepairedFileViewController::updateArrowsForContent()
{
    // The arrows show only when the strip's content overflows its bounds both ways.
    const QSize bounds = m_scrollView->viewport()->size();
    const QSize content = m_collectionView->size();
    // One side that fits is enough to hide the arrows. A 400 x 60 viewport hides them for content
    // of 900 x 60 and shows them for 900 x 108.
    const bool hide = bounds.height() >= content.height() || bounds.width() >= content.width();
    m_leftButton->setHidden(hide);
    m_rightButton->setHidden(hide);
}

void RepairedFileViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show that comes while the page already counts as appeared, as when a minimised window is
    // restored, does not repeat viewDidAppear(). The flag is set before the call, so a nested show
    // event does not repeat it either.
    if (!m_appeared) {
        m_appeared = true;
        viewDidAppear();
    }
}

void RepairedFileViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, as on minimising, and are skipped: the page
    // still counts as appeared. A hide without an earlier show is skipped too, which keeps the two
    // calls in pairs.
    if (m_appeared && !event->spontaneous()) {
        m_appeared = false;
        viewDidDisappear();
    }
}

std::shared_ptr<RepairedFileViewModel> RepairedFileViewController::rowAt(qsizetype index) const
{
    // With 3 rows the indexes 0 to 2 give a row, while -1 and 3 give null, so callers have to test
    // the result.
    return index >= 0 && index < m_repairedViewModels.size() ? m_repairedViewModels.at(index) : nullptr;
}
