/*
 * Shows one kind's files as cards over a drop zone and runs quick repair, advanced repair,
 * removal, preview, report and export from them. Presses go to the engine, RepairFileManager; its
 * callbacks return through the nested Delegate on the main queue. Where a run starts or ends,
 * setRepairingFile() signals applyRunState(), which redraws the header. After setFileModels() the
 * list is the engine's, so files are removed through the engine and the page reloads. One header
 * button serves as Repair All, Stop and Save All, told apart by m_buttonRole and m_repairingFile.
 * Results of a run wait until the cards' progress displays have ended.
 */
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/ImgGradientTextButton.h"
#include "WindowController/ExportFolderCheck.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/AnimatedImage.h"
#include "CustomUI/View/CircularProgressView.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Manager/FeedbackManager.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "Model/HealthReportValues.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "NotificationCenter.h"
#include "Subscription.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/StringRepair.h"
#include "Utilities/TextFieldConfig.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"
#include "WindowController/ImportWindowController.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"

namespace {

// The drop zone and the history page start below this strip; the AI expand and colorize pages
// cover it.
constexpr int kHeaderHeight = 64;

// Fills in both number marks, because the repaired and failed texts use %ld and the missing texts
// %li. With 3, an untranslated "Repaired: %ld photos" becomes "Repaired: 3 photos"; a text with
// neither mark comes back unchanged.
QString withCount(const char* key, qint64 count)
{
    QString text = localizedString(key);
    text.replace(QLatin1String("%ld"), QString::number(count));
    text.replace(QLatin1String("%li"), QString::number(count));
    return text;
}

// Adds the count outside the localised word, as in "Repair All (3)", so the word needs no number
// mark of its own.
QString titleWithCount(const char* word, qint64 count)
{
    return QStringLiteral("%1 (%2)").arg(localizedString(word)).arg(count);
}

// Holds localisation keys, not finished texts: they go through localizedString() where they are
// used. The last three carry a number mark and need withCount() instead.
struct KindTexts
{
    const char* addTitle;
    const char* listTitle;
    const char* addButtonText;
    const char* addText;
    const char* repaired;
    const char* failed;
    const char* missing;
};

// Audio is the default branch, so a kind other than 0, 1 or 6 gets the audio texts too.
KindTexts kindTexts(quint64 kind)
{
    switch (kind) {
    case 1:
        return {"Add Photo", "Image", "Add Photo(s)", "Drag and drop photos here to repair", "Repaired: %ld photos",
                "Failed: %ld photos", "%li photo was missing."};
    case 0:
        return {"Add Video", "Video", "Add Video(s)", "Drag and drop videos here to repair", "Repaired: %ld videos",
                "Failed: %ld videos", "%li video was missing."};
    case 6:
        return {"Add File", "Document", "Add File(s)", "Drag and drop files here to repair", "Repaired: %ld documents",
                "Failed: %ld documents", "%li file(s) missing."};
    default:
        return {"Add Audio", "Audio", "Add Audio", "Drag and drop audio here to repair", "Repaired: %ld audio",
                "Failed: %ld audio", "%li audio file(s) missing."};
    }
}

// The drop zone lies under the cards, which take no drops themselves, so a drag over the list
// reaches it; its hint is raised above the cards while a drag hovers and hidden when it ends.
// `hovered` is told both: the empty state's picture, button and hint stand where the zone's hint
// goes, so the page lets them give way while a drag hovers.
class DropHint : public QObject, public DragDelegate
{
public:
    // The hint is a child of the view it watches, so it goes with the view and the plain m_view
    // pointer needs no check.
    DropHint(DragView* view, std::function<void(bool)> hovered)
        : QObject(view)
        , m_view(view)
        , m_hovered(std::move(hovered))
    {
        // A drop ends the hover without a leave event. The filter catches that case, or the hint
        // would stay above the cards after the files were dropped.
        view->installEventFilter(this);
    }

    void draggingEntered() override
    {
        // The page clears its own controls first, since the hint comes up in the same place.
        if (m_hovered)
            m_hovered(true);
        for (QWidget* hint : {static_cast<QWidget*>(m_view->image()), static_cast<QWidget*>(m_view->text())}) {
            hint->raise();
            hint->show();
        }
    }
    void draggingExited() override { hide(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Drop)
            hide();
        // The event is passed on, because the view has to handle the drop itself.
        return false;
    }

private:
    void hide()
    {
        m_view->image()->hide();
        m_view->text()->hide();
        // Reached after a leave and after a drop alike; the page then works out afresh whether the
        // list or the empty state belongs here.
        if (m_hovered)
            m_hovered(false);
    }

    DragView* m_view;
    std::function<void(bool)> m_hovered;
};

} // namespace

// Brings the engine's callbacks, made on its threads, to the page on the main queue; a page that
// is gone by then is left alone.
class FileCollectionViewController::Delegate : public RepairFileDelegate
{
public:
    // The page owns this delegate, so the delegate merely tracks the page and does not keep it
    // alive.
    explicit Delegate(FileCollectionViewController* page) : m_page(page) {}

    // The page works with view models, which come with the next callback, so the bare file needs
    // no step.
    void importFileFinished(const std::shared_ptr<FileModel>&) override {}
    void importFileViewModelFinished(const std::shared_ptr<FileViewModel>& viewModel) override
    {
        post([viewModel](FileCollectionViewController& page) { page.importFileViewModelFinished(viewModel); });
    }
    // The result is dropped on purpose: the page uses the event to move the ring and reads results
    // from the engine when it needs them.
    void repairFileFinished(const std::shared_ptr<RepairedFileModel>&) override
    {
        post([](FileCollectionViewController& page) { page.repairFileFinished(); });
    }
    void proRepairFileStart(const std::shared_ptr<FileViewModel>& viewModel) override
    {
        post([viewModel](FileCollectionViewController& page) { page.proRepairFileStart(viewModel); });
    }
    void proRepairFileFinished(const std::shared_ptr<FileViewModel>& viewModel) override
    {
        post([viewModel](FileCollectionViewController& page) { page.proRepairFileFinished(viewModel); });
    }
    void repairFileAllDone() override
    {
        post([](FileCollectionViewController& page) { page.repairFileAllDone(); });
    }
    void repairFileStop() override
    {
        post([](FileCollectionViewController& page) { page.repairFileStop(); });
    }

private:
    // Queues a step on the main queue, so steps run in the order in which they were posted. The
    // page is tested inside the queued block and not before it, because the page may go between
    // the two.
    void post(std::function<void(FileCollectionViewController&)> step)
    {
        QPointer<FileCollectionViewController> page = m_page;
        DispatchQueue::main().async([page, step = std::move(step)] {
            if (page)
                step(*page);
        });
    }

    QPointer<FileCollectionViewController> m_page;
};

// The page starts on an empty list of its own, so m_fileModels can be used before setFileModels()
// hands over the engine's list. The controls are built first; the button title, run state and list
// state are applied at the end, when everything they touch exists.
FileCollectionViewController::FileCollectionViewController(RepairFileType fileType, QWidget* parent)
    : QWidget(parent)
    , m_fileType(fileType)
    , m_ownList(std::make_unique<FileViewModelList>())
    , m_fileModels(m_ownList.get())
    , m_delegate(std::make_shared<Delegate>(this))
{
    setObjectName(QStringLiteral("FileCollectionViewController"));
    const KindTexts texts = kindTexts(fileType);

    m_header = new QWidget(this);
    m_fileTypeTitle = new QLabel(localizedString(texts.listTitle), m_header);
    TextFieldConfig::defaultConfig(m_fileTypeTitle);
    m_fileTypeTitle->hide(); // the list segment carries the kind's name
    m_repairListSegment = new VyTButton(m_header);
    m_repairListSegment->setObjectName(QStringLiteral("repairListSegment"));
    m_repairListSegment->setText(localizedString(texts.listTitle));
    m_repairRecordSegment = new VyTButton(m_header);
    m_repairRecordSegment->setObjectName(QStringLiteral("repairRecordSegment"));
    m_repairRecordSegment->setText(localizedString("Repair History"));
    for (VyTButton* segment : {m_repairListSegment, m_repairRecordSegment}) {
        VyTButtonCustom::setUIBorderGrayColor(*segment);
        VyTButtonCustom::updateLayout2(*segment);
    }
    connect(m_repairListSegment, &QAbstractButton::clicked, this, [this] { selectRepairListSegment(); });
    connect(m_repairRecordSegment, &QAbstractButton::clicked, this, [this] { selectRepairRecordSegment(); });
    m_fileCount = new QLabel(QStringLiteral("0"), m_header);
    TextFieldConfig::defaultConfig(m_fileCount);
    m_fileCount->setObjectName(QStringLiteral("fileCount"));
    m_progress = new CircularProgressView(m_header);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->hide();

    m_addTexticonButton = new VyTButton(m_header);
    m_addTexticonButton->setObjectName(QStringLiteral("addTexticonButton"));
    m_addTexticonButton->setText(localizedString(texts.addTitle));
    VyTButtonCustom::setUIBorderThemeColor(*m_addTexticonButton);
    VyTButtonCustom::updateLayout2(*m_addTexticonButton);
    connect(m_addTexticonButton, &QAbstractButton::clicked, this, [this] { addAction(m_addTexticonButton); });

    m_deleteButton = new VyTButton(m_header);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setText(localizedString("Remove All"));
    VyTButtonCustom::setUIBorderGrayColor(*m_deleteButton);
    VyTButtonCustom::updateLayout2(*m_deleteButton);
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] { deleteAction(); });

    m_repairAllButton = new VyTButton(m_header);
    m_repairAllButton->setObjectName(QStringLiteral("repairAllButton"));
    VyTButtonCustom::setUIFillThemeColor(*m_repairAllButton);
    // The role is read at the press, not when the button is connected. Stop has no branch of its
    // own: it goes to startRepairAction() too, which tells a stop from a start by m_repairingFile.
    connect(m_repairAllButton, &QAbstractButton::clicked, this, [this] {
        if (m_buttonRole == ButtonRole::SaveAll)
            exportAction();
        else
            startRepairAction();
    });

    // The drop zone under the list and the empty state: files dropped anywhere on them are added
    // as on the add-files page.
    m_dropView = new AddFileView(this);
    AddFileImportFlow::attach(m_dropView);
    m_dropView->setObjectName(QStringLiteral("dropView"));
    m_dropView->setFileType(fileType);
    m_dropView->setFileDelegate(this);
    m_dropView->setVirtualLineInsets(VyEdgeInsets{103, 103, 103, 103});
    m_dropView->setFillColor(ColorRepair::cellBackgroundColor());
    QPointer<FileCollectionViewController> page = this;
    m_dropView->setDragDelegate(new DropHint(m_dropView, [page](bool hovered) {
        if (!page)
            return;
        // Over the empty state the zone's own outline, picture and hint are shown alone.
        if (hovered)
            page->setAddViewControlHidden(true);
        else
            page->showListOrEmpty();
    }));

    // The grid and the empty state are both children of the drop zone, so hiding the zone for the
    // history page takes them along.
    m_collectionView = new CollectionView(m_dropView);
    // This is the one item type registered, which is what lets itemForIndex() and cardAt() cast
    // without a type check.
    m_collectionView->registerItem(RepairFileCollectionViewItem::identifier, [] { return new RepairFileCollectionViewItem; });
    m_collectionView->setItemSize(QSize(900, 122));
    m_collectionView->setItemsFillWidth(true);
    m_collectionView->setMinimumInteritemSpacing(0);
    m_collectionView->setMinimumLineSpacing(0);
    m_collectionView->setSelectable(true);
    m_collectionView->setDataSource(this);

    m_addView = new VyTView(m_dropView);
    m_addView->setObjectName(QStringLiteral("addView"));
    m_addView->setBackgroundColor(ColorRepair::cellBackgroundColor());
    m_coverImage = new QLabel(m_addView);
    m_coverImage->setObjectName(QStringLiteral("coverImage"));
    m_coverImage->setScaledContents(true);
    m_coverImage->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("repairView.cover"), true)));
    m_coverImage->hide();
    m_addIconImage = new AnimatedImage(m_addView);
    m_addIconImage->setObjectName(QStringLiteral("addIconImage"));
    m_addButton = new ImgGradientTextButton(m_addView);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { addAction(m_addButton); });
    m_addText = new QLabel(localizedString(texts.addText), m_addView);
    TextFieldConfig::defaultConfig(m_addText);
    m_addText->setAlignment(Qt::AlignCenter);
    configureAddView();
    // The cover depends on the appearance as well as on the empty state, so a flip has to decide
    // it again.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, &FileCollectionViewController::applyCover);

    QPointer<FileCollectionViewController> self = this;
    // The handler only queues a step, which tests the page on the main queue. A notification that
    // comes just before the page goes then finds it gone and does nothing.
    m_aiExpandBackObserver = NotificationCenter::defaultCenter().addObserver(
        AIExpandBackConfirmNotification, [self](const QString&, const QVariantMap&, const void*) {
            DispatchQueue::main().async([self] {
                if (self)
                    self->aiExpandConfirmBack();
            });
        });

    m_importFailurePresenter = new ImportFailurePresenter(this);

    setRepairAllTitle();
    connect(this, &FileCollectionViewController::repairingFileChanged, this, &FileCollectionViewController::applyRunState);
    // Called by hand this once, because the signal connected above comes with a change of the run
    // state and none has happened yet.
    applyRunState(m_repairingFile);
    showListOrEmpty();
    resize(1000, 640);
}

// The child widgets are deleted by the base class, after this body and after the page's own
// members are gone. Links through which the drop zone, the grid, the observer or a card's progress
// could still reach the page are therefore cut here, while the page is whole.
FileCollectionViewController::~FileCollectionViewController()
{
    closeHealthReport();
    NotificationCenter::defaultCenter().removeObserver(m_aiExpandBackObserver);
    m_dropView->setFileDelegate(nullptr);
    if (m_presentationSubscription)
        m_presentationSubscription->cancel();
    m_collectionView->setDataSource(nullptr);
}

// Handed out as a weak pointer, so a holder does not keep the delegate alive once the page has
// gone.
std::weak_ptr<RepairFileDelegate> FileCollectionViewController::repairDelegate() const
{
    return m_delegate;
}

// Places everything by hand. At 1000 by 640 the content is 576 high with its centre at 288: the
// icon stands at 452, 168, the add button's top is at 280, and the hint text, below a button 48
// high, starts at 344.
void FileCollectionViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    m_fileTypeTitle->setGeometry(24, 20, 160, 24);
    m_repairListSegment->move(24, 16);
    m_repairListSegment->setFixedHeight(32);
    m_fileCount->setGeometry(m_repairListSegment->geometry().right() + 12, 20, 40, 24);
    // The ring and the count share this place beside the segment; applyRunState() swaps one for
    // the other.
    m_progress->setGeometry(m_repairListSegment->geometry().right() + 12, 16, 32, 32);
    m_repairRecordSegment->move(m_fileCount->geometry().right() + 12, 16);
    m_repairRecordSegment->setFixedHeight(32);
    // The history page is built on its first use, so it may not exist yet.
    if (m_repairRecordViewController)
        m_repairRecordViewController->setGeometry(0, kHeaderHeight, w, std::max(0, height() - kHeaderHeight));
    layoutHeaderButtons();
    // Clamped, so a page lower than the header gets an empty content area and not a negative
    // height.
    const int contentHeight = std::max(0, height() - kHeaderHeight);
    m_dropView->setGeometry(0, kHeaderHeight, w, contentHeight);
    m_collectionView->setGeometry(0, 0, w, contentHeight);
    m_addView->setGeometry(0, 0, w, contentHeight);
    m_coverImage->setGeometry(m_addView->rect());
    const int centreY = contentHeight / 2;
    m_addIconImage->setGeometry((w - 96) / 2, centreY - 120, 96, 96);
    m_addButton->move((w - m_addButton->width()) / 2, centreY - 8);
    m_addText->setGeometry(0, centreY + m_addButton->height() + 8, w, 24);
    // These two pages cover the header as well, hence the full rectangle. One that has been given
    // another parent is not this page's to place.
    for (QWidget* embedded : {static_cast<QWidget*>(m_aiExpandVC.data()), static_cast<QWidget*>(m_enhanceVC.data())}) {
        if (embedded && embedded->parentWidget() == this)
            embedded->setGeometry(rect());
    }
}

// The header's buttons stand from the trailing edge; a new title changes a width, so they are
// placed again after every retitling.
void FileCollectionViewController::layoutHeaderButtons()
{
    // Works from right to left with a gap of 12 and a least width of 80. On a page 1000 wide, with
    // widths of 140, 110 and 100, Repair All starts at 836, Remove All at 714 and Add at 602.
    int x = width() - 24;
    for (VyTButton* button : {m_repairAllButton, m_deleteButton, m_addTexticonButton}) {
        const int bw = std::max(button->width(), 80);
        x -= bw;
        button->setGeometry(x, 16, bw, 32);
        x -= 12;
    }
}

// ---- List ---------------------------------------------------------------------------------

void FileCollectionViewController::setFileModels(FileViewModelList& list)
{
    // The engine's list is kept even while empty, so later imports show without another
    // hand-over.
    if (m_fileModels != &list) {
        // The constructor connects nothing to the page's own first list, so there is nothing to
        // take off it.
        if (m_fileModels != m_ownList.get())
            disconnect(m_fileModels, nullptr, this, nullptr);
        m_fileModels = &list;
        // Connected inside the test for a new list. Handing over the same list again just
        // refreshes the page, and does not add a second connection that would reload the grid
        // twice for a change.
        connect(m_fileModels, &SyncListNotifier::changed, this, [this] {
            updateFileCount();
            showListOrEmpty();
            m_collectionView->reloadData();
        });
    }
    updateFileCount();
    // During a run the button reads Stop Repairing; setting the title here would change its role
    // along with its text.
    if (!m_repairingFile)
        setRepairAllTitle();
    showListOrEmpty();
    m_collectionView->reloadData();
}

// Freezes the list for one layout pass. The count given here and the files that itemForIndex()
// looks up come from the same snapshot, so a change of the list in between cannot shift an index
// onto another file.
qsizetype FileCollectionViewController::numberOfItems()
{
    m_layoutSnapshot = m_fileModels->snapshot();
    return m_layoutSnapshot.size();
}

CollectionViewItem* FileCollectionViewController::itemForIndex(CollectionView& view, qsizetype index)
{
    // A null item is handed straight back, before anything is set on it.
    auto* card = static_cast<RepairFileCollectionViewItem*>(view.makeItem(RepairFileCollectionViewItem::identifier, index));
    if (!card)
        return nullptr;
    // An index past the snapshot gets a card without a file, so no out-of-range lookup is made
    // below.
    if (index >= m_layoutSnapshot.size()) {
        card->setRepresentedObject(nullptr);
        return card;
    }
    const std::shared_ptr<FileViewModel> viewModel = m_layoutSnapshot.at(index);
    card->setRepresentedObject(viewModel);
    QPointer<FileCollectionViewController> page = this;
    // Each block acts only while its file is still listed: a card can outlive its file's removal
    // by one event-loop turn, and a question's answer can come after it.
    const auto guarded = [page, viewModel](void (FileCollectionViewController::*action)(const std::shared_ptr<FileViewModel>&)) {
        // Page and file are tested when the block runs, not when the card is made. The block holds
        // the file by shared pointer, so the test has a live object to look for even after the
        // file's removal.
        return [page, viewModel, action] {
            if (page && page->isListed(viewModel))
                (page->*action)(viewModel);
        };
    };
    card->deleteBlock = guarded(&FileCollectionViewController::deleteFile);
    card->repairBlock = guarded(&FileCollectionViewController::repairFile);
    card->stopBlock = guarded(&FileCollectionViewController::stopFile);
    card->saveBlock = guarded(&FileCollectionViewController::saveFile);
    card->previewBlock = guarded(&FileCollectionViewController::previewFile);
    card->proRepairBlock = guarded(&FileCollectionViewController::proRepairFile);
    // Feedback concerns neither this page nor the file, so it is the one block without a guard.
    card->feedbackExpertBlock = [] { FeedbackManager::showFeedBack(); };
    // The report keeps what the card offers as it is made: its advanced-repair and feedback
    // blocks, an export of the file's results, and whether Technical Support replaces Advanced
    // Repair for this file.
    HealthReportActions actions;
    actions.advancedRepair = card->proRepairBlock;
    actions.feedbackExpert = card->feedbackExpertBlock;
    // Saves the file directly and not through the card's save block, because the flag has to be up
    // around the call.
    actions.save = [page, viewModel] {
        if (!page || !page->isListed(viewModel))
            return;
        // Read by exportRepairedFiles() before saveFile() returns, to mark the export as coming
        // from the report. It can drop again at once, although the folder is chosen later.
        page->m_isReportExport = true;
        page->saveFile(viewModel);
        page->m_isReportExport = false;
    };
    actions.shouldUseFeedbackExpert = RepairFileCollectionViewItem::shouldShowFeedbackExpertButtonForViewModel(viewModel);
    // The block carries its own copy of the actions, as it runs long after this method has
    // returned.
    card->aiReportBlock = [page, viewModel, actions](QWidget* anchor) {
        if (page && page->isListed(viewModel))
            page->aiReportFile(viewModel, anchor, actions);
    };
    return card;
}

// The layout is brought up to date before the lookup, so a reload still pending does not give a
// stale answer.
RepairFileCollectionViewItem* FileCollectionViewController::cardAt(qsizetype index) const
{
    m_collectionView->layoutIfNeeded();
    return static_cast<RepairFileCollectionViewItem*>(m_collectionView->itemAtIndex(index));
}

bool FileCollectionViewController::isListed(const std::shared_ptr<FileViewModel>& viewModel) const
{
    // A null file counts as not listed, so callers need no null test of their own.
    return viewModel && m_fileModels->contains(viewModel);
}

bool FileCollectionViewController::isShowingEmptyState() const
{
    // Asks for the view's own hidden flag and not for its visibility, which would also be false
    // while the page itself is not on screen.
    return !m_addView->isHidden();
}

void FileCollectionViewController::selectRepairListSegment()
{
    // Set before showListOrEmpty(), which returns at once while the history is chosen.
    m_isSelectRepairList = true;
    if (m_repairRecordViewController)
        m_repairRecordViewController->hide();
    showListOrEmpty();
}

void FileCollectionViewController::selectRepairRecordSegment()
{
    // With the flag down, list changes still update the count and the grid, but showListOrEmpty()
    // leaves the drop zone hidden behind the history.
    m_isSelectRepairList = false;
    setAddViewControlHidden(true);
    m_dropView->hide();
    // Built once and then only shown and hidden; later presses fill the same page again.
    if (!m_repairRecordViewController) {
        m_repairRecordViewController = new RepairRecordViewController(this);
        QPointer<FileCollectionViewController> page = this;
        // The kind it is called with is ignored: this page serves one kind, so going to repair
        // means going back to its own list.
        m_repairRecordViewController->setRepairFunctionBlock([page](RepairFileType) {
            if (page)
                page->selectRepairListSegment();
        });
        m_repairRecordViewController->setRepairCollectionEntry(true);
        m_repairRecordViewController->setFixedRepairFileType(m_fileType);
        m_repairRecordViewController->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    }
    // Filled at each press from a snapshot, so repairs recorded since the last visit appear.
    m_repairRecordViewController->setAllItems(RepairFileManager::defaultManager().repairedRecordModels().snapshot());
    m_repairRecordViewController->show();
    m_repairRecordViewController->raise();
}

// The one place that chooses between cards and empty state. It can be called after any change,
// since it reads the list anew and does nothing while the history is chosen.
void FileCollectionViewController::showListOrEmpty()
{
    if (!m_isSelectRepairList)
        return;
    const bool empty = m_fileModels->isEmpty();
    m_dropView->show();
    // In the list state the empty state goes entirely: a clear view over the cards would still
    // take their clicks.
    m_addView->setVisible(empty);
    // Also needed with the view itself hidden: the cover and the background follow these controls,
    // and a hover may have hidden them before.
    setAddViewControlHidden(!empty);
    m_collectionView->setVisible(!empty);
}

void FileCollectionViewController::configureAddView()
{
    const KindTexts texts = kindTexts(m_fileType);
    m_addButton->setIconImage(imageNamed(QStringLiteral("addFile.addBtnIcon")));
    m_addIconImage->setImage(imageNamed(QStringLiteral("add-01")));
    m_addIconImage->setType(9);
    m_addButton->setButtonText(localizedString(texts.addButtonText));
    m_addText->setText(localizedString(texts.addText));
    // The layout is brought up to date after icon and text are set, and the least size is applied
    // after that. A button 150 wide then becomes 178, one 210 wide stays so, and the height is 48
    // in both cases.
    m_addButton->updateLayout();
    m_addButton->resize(std::max(m_addButton->width(), 178), 48);
}

// Hides the controls but leaves m_addView itself alone. During a hover over an empty list the view
// stays up with a clear background, so the drop zone's outline shows through it.
void FileCollectionViewController::setAddViewControlHidden(bool hidden)
{
    for (QWidget* control : {static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_addIconImage), static_cast<QWidget*>(m_addText)})
        control->setHidden(hidden);
    // Comes after the loop, because applyCover() takes the add button's hidden flag as the sign of
    // the empty state.
    applyCover(VyTDarkMode::isDarkMode());
    m_addView->setBackgroundColor(hidden ? VyTColor(Qt::transparent) : ColorRepair::cellBackgroundColor());
}

// Needs the controls set beforehand. Light appearance or a hidden add button hides the cover; dark
// appearance with the button showing brings it up.
void FileCollectionViewController::applyCover(bool dark)
{
    // A picture for the dark appearance only, shown with the empty state's controls.
    m_coverImage->setHidden(!dark || m_addButton->isHidden());
}

void FileCollectionViewController::updateFileCount()
{
    m_fileCount->setText(QString::number(m_fileModels->size()));
}

// Does the same three steps as a change signal from the engine's list, for callers that cannot
// count on one having come.
void FileCollectionViewController::reloadData()
{
    updateFileCount();
    showListOrEmpty();
    m_collectionView->reloadData();
}

// Refreshes the page after the engine has emptied its lists; it removes no file itself. The report
// is closed first, as its file is no longer listed.
void FileCollectionViewController::removeAll()
{
    closeHealthReport();
    updateFileCount();
    showListOrEmpty();
    m_collectionView->reloadData();
    if (!m_repairingFile)
        setRepairAllTitle();
}

void FileCollectionViewController::importFileViewModelFinished(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (!viewModel)
        return;
    // Between runs a new file turns the button back to Repair All with a fresh count, even from
    // Save All. During a run the title stays Stop Repairing and just the list is refreshed.
    if (!m_repairingFile) {
        setRepairAllTitle();
        m_repairAllButton->setEnabled(!m_stopDraining);
    }
    reloadData();
}

// ---- Run state ----------------------------------------------------------------------------

void FileCollectionViewController::setRepairingFile(bool value)
{
    // Setting the same value sends no signal, so code that runs while a repair is already going
    // has to update the ring itself, as repairFile() does.
    if (m_repairingFile == value)
        return;
    m_repairingFile = value;
    emit repairingFileChanged(value);
}

// Adding and removing are locked while a run is on. At its end the main button's title is left
// alone, because the callers choose between Repair All and Save All.
void FileCollectionViewController::applyRunState(bool running)
{
    m_addTexticonButton->setEnabled(!running);
    m_deleteButton->setEnabled(!running);
    if (running) {
        m_progress->setProgress(ringProgress());
        m_progress->show();
        m_fileCount->hide();
        // Title and role change together, as the button's press is read by role and Save All may
        // have been showing.
        m_buttonRole = ButtonRole::Stop;
        m_repairAllButton->setText(localizedString("Stop Repairing"));
        VyTButtonCustom::updateLayout2(*m_repairAllButton);
        layoutHeaderButtons();
        // Save All may have left the button disabled, and Stop has to work.
        m_repairAllButton->setEnabled(true);
        return;
    }
    QPointer<FileCollectionViewController> page = this;
    // The full ring stays for a third of a second before the count returns. If another run has
    // begun by then, the ring belongs to that run and is left showing.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(330), [page] {
        if (!page || page->m_repairingFile)
            return;
        page->m_progress->hide();
        page->m_fileCount->show();
    });
}

// The larger of the two counters is the divisor, so the result stays between 0 and 1. With 2 of 5
// done it is 0.4; with 3 finished but only 2 counted it is 1.0; with both at zero it is 0, with no
// division.
double FileCollectionViewController::ringProgress() const
{
    const quint64 total = std::max(m_curRepairCount, m_curRepairedCount);
    return total == 0 ? 0.0 : double(m_curRepairedCount) / double(total);
}

// The role is set first because updateRepairAllEnabled() acts on Repair All alone. The layout
// follows the text, as a title such as "Repair All (12)" needs more room than "Repair All (3)".
void FileCollectionViewController::setRepairAllTitle()
{
    m_buttonRole = ButtonRole::RepairAll;
    m_repairAllButton->setText(titleWithCount("Repair All", RepairFileManager::defaultManager().currentUnrepairedFilesCount()));
    VyTButtonCustom::updateLayout2(*m_repairAllButton);
    layoutHeaderButtons();
    updateRepairAllEnabled();
}

// The flag decides two things: whether the count is shown and whether the button works. Without
// results it stands as a plain, disabled "Save All".
void FileCollectionViewController::setSaveAllTitle(bool withCount)
{
    m_buttonRole = ButtonRole::SaveAll;
    auto* repaired = RepairFileManager::defaultManager().currentRepairedFiles();
    m_repairAllButton->setText(withCount ? titleWithCount("Save All", repaired ? repaired->size() : 0) : localizedString("Save All"));
    VyTButtonCustom::updateLayout2(*m_repairAllButton);
    layoutHeaderButtons();
    m_repairAllButton->setEnabled(withCount);
}

void FileCollectionViewController::updateRepairAllEnabled()
{
    // The role test keeps the end of a drain from enabling a button that has become a disabled
    // Save All in the meantime.
    if (m_buttonRole == ButtonRole::RepairAll)
        m_repairAllButton->setEnabled(!m_stopDraining);
}

// Looks for a file with status 0 or 2, the same two that startRepairAction() and repairFile() turn
// into 1. One such file means there is still something to repair, so the page goes back to Repair
// All and not to Save All.
bool FileCollectionViewController::hasAddedOrStopped() const
{
    const auto files = m_fileModels->snapshot();
    return std::any_of(files.begin(), files.end(), [](const auto& file) { return file->status() == 0 || file->status() == 2; });
}

// Asks the engine and not the page's list. The answer chooses between the analytics events for a
// first repair and those for a list that already has results; a missing repaired list counts as
// empty.
bool FileCollectionViewController::hasRepairedOrFailed()
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    auto* repaired = engine.currentRepairedFiles();
    return (repaired && !repaired->isEmpty()) || !engine.repairFailedModels().isEmpty();
}

// ---- Repair All, one card, stops ----------------------------------------------------------

void FileCollectionViewController::startRepairAction()
{
    // Tested before any flag or counter changes, so a refusal leaves the page as it was.
    if (Utilities::isEnhancing()) {
        AlertWindowController::alertWithMiddleMessage(
            localizedString("Other repair tasks are currently in progress. Please wait for them to finish before continuing."),
            localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler({});
        return;
    }
    m_isStopAll = false;
    if (m_fileModels->isEmpty())
        return;
    RepairFileManager& engine = RepairFileManager::defaultManager();
    GABuriedManager& ga = GABuriedManager::defaultManager();
    // The same method starts and stops: a press during a run asks whether to stop, and everything
    // below this block belongs to a new run.
    if (m_repairingFile) {
        // Tells repairFileFinished() to leave the question standing while single files finish
        // behind it; both answers lower the flag again.
        m_isStopAll = true;
        // What is still to be stopped depends on the run: an advanced repair is one file, repairs
        // started singly are counted by the engine's files in work, and Repair All by the files
        // not yet repaired.
        const qint64 pending = m_isProRepairing ? 1
                               : engine.isSingleMendcraft() ? engine.fileRepairingModels().size()
                                                            : engine.currentUnrepairedFilesCount();
        auto* repaired = engine.currentRepairedFiles();
        // Without a recorded start the time is reported as 0 and not as the seconds since 1970.
        const qint64 seconds = m_startRepairSeconds ? QDateTime::currentSecsSinceEpoch() - m_startRepairSeconds : 0;
        ga.repairClickStopGA({"Fast", QString::number(seconds), QString::number(repaired ? repaired->size() : 0), QString::number(pending)});
        if (pending < 1)
            return;
        auto* alert = AlertWindowController::alertWithMessage1(localizedString("Stop Repairing?"), withCount("%ld files are to be repaired.", pending),
                                                               localizedString("Stop_repair"), localizedString("Cancel"), 5);
        m_stopAlert = alert;
        QPointer<FileCollectionViewController> page = this;
        alert->beginSheetCompletionHandler([page](qint64 response) {
            RepairFileManager& engine = RepairFileManager::defaultManager();
            // Lowered before the page is tested, because the flag is the engine's and has to fall
            // even if the page has gone.
            engine.setIsTriggerStopAllAlert(false);
            if (!page)
                return;
            if (response == 1) {
                // The stopped loop may still be on the repair queue: a new run started before it
                // leaves would hand it the new waiting files. Repair stays off until it has left.
                page->m_stopDraining = true;
                // Sets the role and title after the drain flag is up, so the button reads Repair
                // All but comes out disabled.
                page->setRepairAllTitle();
                // An advanced repair is stopped by its file, which proRepairFile() and
                // proRepairFileStart() remember; other runs are stopped as a whole.
                if (page->m_isProRepairing && page->m_curProfixModel)
                    engine.stopRepair(page->m_curProfixModel);
                else
                    engine.stopRepair();
                page->setRepairingFile(false);
                page->m_collectionView->reloadData();
                Utilities::setIsFixing(false);
                // The empty step queues behind the work already on the repair queue, so its turn
                // shows that the stopped loop has left. The page is then touched from the main
                // queue, and the button is enabled if it is still Repair All.
                engine.repairQueue().async([page] {
                    DispatchQueue::main().async([page] {
                        if (!page)
                            return;
                        page->m_stopDraining = false;
                        page->updateRepairAllEnabled();
                    });
                });
            }
            page->m_isStopAll = false;
        });
        return;
    }

    Utilities::setIsFixing(true);
    m_startRepairSeconds = QDateTime::currentSecsSinceEpoch();
    // Read once before the statuses change, so both analytics events below report the same number.
    const QString pending = QString::number(engine.currentUnrepairedFilesCount());
    if (hasRepairedOrFailed())
        ga.repairedClickRepairGa({pending});
    else
        ga.repairClickGA(pending);
    ga.clickRepairFileGa({"Normal", "Normal_ListAll", pending});
    m_repairAllButton->setButtonStyle(0);
    // Marks files with status 0 or 2 as 1 before the engine starts; files with another status,
    // such as those already repaired, keep theirs.
    for (const auto& file : m_fileModels->snapshot()) {
        if (file->status() == 0 || file->status() == 2)
            file->setStatus(1);
    }
    // A run from idle counts afresh: a stop left the previous run's counters behind.
    m_curRepairCount = quint64(std::max<qint64>(0, engine.currentUnrepairedFilesCount()));
    m_curRepairedCount = 0;
    // The engine's callbacks reach the page through the main queue, so none can arrive before this
    // method returns. The run state set after the start is therefore in place for the first of
    // them.
    engine.startRepair();
    setRepairingFile(true);
    applyRunState(true);
}

void FileCollectionViewController::repairFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    // The button is disabled while a stopped loop drains, but the cards are not, so a press on one
    // is turned away here.
    if (m_stopDraining)
        return;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    if (hasRepairedOrFailed())
        ga.repairedClickRepairGa({"1"});
    else
        ga.repairClickGA("1");
    ga.clickRepairFileGa({"Normal", "Normal_ListSingle", "1"});
    // The first card of a run starts the counters afresh; a card pressed during a run joins them.
    // With 1 of 4 done, a further card makes it 1 of 5, and the ring goes back from 0.25 to 0.2.
    if (!m_repairingFile) {
        m_curRepairCount = 0;
        m_curRepairedCount = 0;
    }
    ++m_curRepairCount;
    setRepairingFile(true);
    // Needed when the run is already on: setRepairingFile() is silent then, and the ring would
    // keep its old share.
    m_progress->setProgress(ringProgress());
    if (viewModel->status() == 0 || viewModel->status() == 2)
        viewModel->setStatus(1);
    RepairFileManager::defaultManager().startRepair(viewModel);
}

void FileCollectionViewController::stopFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    auto* alert = AlertWindowController::alertWithMiddleMessage(localizedString("Stop Repairing?"), localizedString("Stop_repair"),
                                                                localizedString("Cancel"), 4);
    m_stopAlert = alert;
    QPointer<FileCollectionViewController> page = this;
    // The file is tested again at the answer, as it may have been removed while the question was
    // open.
    alert->beginSheetCompletionHandler([page, viewModel](qint64 response) {
        if (response != 1 || !page || !page->isListed(viewModel))
            return;
        // The repair may be over while the card still plays its progress. There is nothing left to
        // stop then, so the display is cut short and the result stays.
        if (viewModel->isRepairFinished())
            viewModel->finishRepairProgressPresentationImmediately();
        else
            RepairFileManager::defaultManager().stopRepair(viewModel);
    });
}

void FileCollectionViewController::closeStopAlert()
{
    if (m_stopAlert)
        m_stopAlert->closeAction();
    m_stopAlert = nullptr;
}

// ---- Engine callbacks ---------------------------------------------------------------------

void FileCollectionViewController::repairFileFinished()
{
    // A question about a single card is closed when a file finishes. A question about the whole
    // run stays, since the other files are still going.
    if (m_stopAlert && !m_isStopAll)
        closeStopAlert();
    // Counts finished files whatever their result, so failures move the ring too.
    ++m_curRepairedCount;
    m_progress->setProgress(ringProgress());
}

void FileCollectionViewController::proRepairFileStart(const std::shared_ptr<FileViewModel>& viewModel)
{
    // Remembered so that a stop can name this file; the flag makes the stop question count one
    // file and not the waiting list.
    m_curProfixModel = viewModel;
    m_isProRepairing = true;
    setRepairingFile(true);
}

// Status 3 and 4 here are those of the display, not of the repair: status() may already hold the
// result while displayStatus() still shows the progress.
bool FileCollectionViewController::hasActiveRepairProgressPresentation() const
{
    const auto files = m_fileModels->snapshot();
    return std::any_of(files.begin(), files.end(), [](const auto& file) {
        return file->displayStatus() == 3 || file->displayStatus() == 4;
    });
}

// False means nothing is playing and the caller goes on at once. True means the completion is
// kept, and the caller must return, since it will be called again through it. The callers pass
// themselves, so the work after this test is done once, on the second pass.
bool FileCollectionViewController::deferUntilRepairProgressPresentationsFinish(std::function<void()> completion)
{
    if (!hasActiveRepairProgressPresentation())
        return false;
    // One subscription for all waits: a later wait joins the queue instead of cancelling an
    // earlier one, so an advanced result and a run's summary both still show.
    m_presentationWaiters.append(std::move(completion));
    if (m_presentationSubscription)
        m_presentationSubscription->cancel();
    // Made anew from the present list, so files whose display began after the last wait are
    // watched too.
    m_presentationSubscription = std::make_unique<Subscription>();
    for (const auto& file : m_fileModels->snapshot()) {
        // Queued, so the check runs after the file has finished its own change and not in the
        // middle of it.
        if (file->displayStatus() == 3 || file->displayStatus() == 4)
            m_presentationSubscription->add(connect(file.get(), &FileViewModel::presentationChanged, this,
                                                    &FileCollectionViewController::checkPresentations, Qt::QueuedConnection));
    }
    return true;
}

void FileCollectionViewController::checkPresentations()
{
    // Runs after any watched file's change. While another card is still playing it does nothing,
    // so the waiters go off together when the last one ends.
    if (hasActiveRepairProgressPresentation() || m_presentationWaiters.isEmpty())
        return;
    if (m_presentationSubscription)
        m_presentationSubscription->cancel();
    m_presentationSubscription.reset();
    // The list is emptied before the waiters run. A waiter calls back into a method that may wait
    // again, which appends to the member list and would disturb a loop over it.
    const auto waiters = std::exchange(m_presentationWaiters, {});
    for (const auto& waiter : waiters)
        waiter();
}

// Ends an advanced repair in two parts: first the message about the result, then the header. Both
// are held back until the card's progress has played out, so the message does not come before the
// card shows the result.
void FileCollectionViewController::proRepairFileFinished(const std::shared_ptr<FileViewModel>& viewModel)
{
    QPointer<FileCollectionViewController> page = this;
    if (deferUntilRepairProgressPresentationsFinish([page, viewModel] {
            if (page)
                page->proRepairFileFinished(viewModel);
        }))
        return;
    const quint64 status = viewModel ? viewModel->status() : 0;
    // 6 gives the message of success and 8 that of failure; any other status, such as a stopped
    // repair, gives no message.
    if (status == 6 || status == 8) {
        DispatchQueue::main().async([status] {
            AlertWindowController::alertWithMiddleMessage(localizedString(status == 6 ? "Advanced repair successful" : "Advanced repair failed"),
                                                          localizedString("OK_warnning"), QString(), status == 6 ? 8 : 6)
                ->beginSheetCompletionHandler({});
        });
    }
    // Files left to repair bring back Repair All. Without any, the page shows the full ring and
    // normally offers Save All.
    if (hasAddedOrStopped()) {
        DispatchQueue::main().async([page] {
            if (!page)
                return;
            page->m_isProRepairing = false;
            // Another file may still be in work; the run state and the title then stay until that
            // one ends.
            if (RepairFileManager::defaultManager().fileRepairingModels().isEmpty()) {
                page->setRepairingFile(false);
                page->setRepairAllTitle();
            }
        });
        return;
    }
    DispatchQueue::main().async([page, viewModel] {
        if (!page)
            return;
        page->closeStopAlert();
        page->m_progress->setProgress(1.0);
        page->m_isProRepairing = false;
        page->setRepairingFile(false);
        auto* repaired = RepairFileManager::defaultManager().currentRepairedFiles();
        if (viewModel && viewModel->status() == 2)
            page->setRepairAllTitle();
        else
            page->setSaveAllTitle(repaired && !repaired->isEmpty());
    });
}

// Ends a run. If a file is still waiting or stopped, the page goes back to Repair All without a
// summary, which would otherwise count that file as failed.
void FileCollectionViewController::repairFileAllDone()
{
    QPointer<FileCollectionViewController> page = this;
    if (deferUntilRepairProgressPresentationsFinish([page] {
            if (page)
                page->repairFileAllDone();
        }))
        return;
    if (hasAddedOrStopped()) {
        DispatchQueue::main().async([page] {
            if (!page)
                return;
            page->setRepairingFile(false);
            page->setRepairAllTitle();
        });
        return;
    }
    DispatchQueue::main().async([page] {
        if (page)
            page->showSummary();
    });
}

void FileCollectionViewController::showSummary()
{
    Utilities::setIsFixing(false);
    // A question about stopping has lost its point once everything is done, so it is closed before
    // the summary opens.
    if (m_stopAlert) {
        m_isStopAll = false;
        closeStopAlert();
    }
    // Filled before the counters go to zero. applyRunState(false) does not touch the ring's value,
    // so it stays full for the moment before the count comes back.
    m_progress->setProgress(1.0);
    m_curRepairedCount = 0;
    m_curRepairCount = 0;
    setRepairingFile(false);

    // Counted among this list's files only: removed cards and other kinds' missing files are
    // not this run's.
    RepairFileManager& engine = RepairFileManager::defaultManager();
    const auto files = m_fileModels->snapshot();
    auto* repairedList = engine.currentRepairedFiles();
    qint64 repaired = 0;
    qint64 lost = 0;
    for (const auto& file : files) {
        const auto result = file->repairedModel();
        // The result must also be in the engine's present repaired list; having one on the file is
        // not enough.
        if (result && repairedList && repairedList->contains(result))
            ++repaired;
        if (engine.lostFileModels().contains(file)) {
            ++lost;
            // Taken out once counted, so the next summary does not report the same missing file
            // again.
            engine.lostFileModels().removeOne(file);
        }
    }
    const qint64 total = files.size();
    const KindTexts texts = kindTexts(Utilities::currentFunction());
    const bool document = Utilities::currentFunction() == 6;
    AlertWindowController* alert = nullptr;
    // Missing files take the place of failed ones in the text. Of 5 photos with 3 repaired and
    // none missing it tells 3 repaired and 2 failed; with 1 of them missing it tells 3 repaired
    // and 1 missing, and leaves the other failure out.
    if (repaired > 0) {
        setSaveAllTitle(true);
        const QString success = withCount(texts.repaired, repaired);
        if (repaired == total) {
            alert = AlertWindowController::alertWithMessage(localizedString("Repair Completed"), withCount(texts.repaired, total),
                                                            localizedString("OK"), QString(), 8);
        } else {
            const QString other = lost > 0 ? withCount(texts.missing, lost) : withCount(texts.failed, total - repaired);
            alert = document ? AlertWindowController::alertWithDocumentTitle(localizedString("Repair Completed"), success, other,
                                                                             localizedString("View Results"),
                                                                             localizedString("Feedback Expert"), 11)
                             : AlertWindowController::alertWithMessage(localizedString("Repair Completed"),
                                                                       QStringLiteral("%1, %2").arg(success, other),
                                                                       localizedString("OK"), QString(), 9);
        }
    } else {
        // Nothing was repaired, so Save All stands without a count and disabled.
        setSaveAllTitle(false);
        const QString sub = lost > 0 ? withCount(texts.missing, lost) : withCount(texts.failed, total);
        alert = document ? AlertWindowController::alertWithDocumentTitle(localizedString("Repair Failed"), std::nullopt, sub,
                                                                         localizedString("View Results"),
                                                                         localizedString("Feedback Expert"), 10)
                         : AlertWindowController::alertWithMessage(localizedString("Repair Failed"), sub,
                                                                   localizedString("OK_warnning"), QString(), 6);
    }
    // Documents alone get the second button, Feedback Expert, and the answer -1 opens the
    // feedback. For the other kinds the answer has no effect.
    alert->beginSheetCompletionHandler([document](qint64 response) {
        if (document && response == -1)
            FeedbackManager::showFeedBack();
    });
}

void FileCollectionViewController::repairFileStop()
{
    // Gives the button its filled theme look again. The title is set before the run state, which
    // leaves titles alone at the end of a run.
    VyTButtonCustom::setUIFillThemeColor(*m_repairAllButton);
    setRepairAllTitle();
    setRepairingFile(false);
}

// ---- Removal and export -------------------------------------------------------------------

void FileCollectionViewController::deleteAction()
{
    if (m_fileModels->isEmpty())
        return;
    // Taken when the question opens: the question and both analytics reports use this number.
    const qint64 count = m_fileModels->size();
    GABuriedManager& ga = GABuriedManager::defaultManager();
    if (hasRepairedOrFailed())
        ga.repairedClickRemoveGa({QString::number(count), "NotHistory"});
    else
        ga.repairRemoveGA(QString::number(count));
    auto* alert = AlertWindowController::alertWithMessage(localizedString("Remove These Files?"), withCount("%ld files are to be removed.", count),
                                                          localizedString("Remove All"), localizedString("Cancel"), 4);
    QPointer<FileCollectionViewController> page = this;
    // The engine is emptied first and the page refreshed after it, so the page reads lists that
    // are already empty.
    alert->beginSheetCompletionHandler([page, count](qint64 response) {
        if (response != 1 || !page)
            return;
        GABuriedManager::defaultManager().removeGa({QString::number(count)});
        // The engine empties its lists, the page's list among them.
        RepairFileManager::defaultManager().removeAll();
        page->removeAll();
    });
}

void FileCollectionViewController::deleteFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    GABuriedManager& ga = GABuriedManager::defaultManager();
    if (hasRepairedOrFailed())
        ga.repairedClickRemoveGa({"1", "NotHistory"});
    else
        ga.repairRemoveGA("1");
    auto* alert = AlertWindowController::alertWithMessage1(
        localizedString("Remove %@？").replace(QLatin1String("%@"), QFileInfo(viewModel->filePath()).fileName()),
        localizedString("1 file is to be removed."), localizedString("Remove_Remove"), localizedString("Cancel"), 4);
    QPointer<FileCollectionViewController> page = this;
    // The answer may come after the file has gone in another way, hence the second test for the
    // listing.
    alert->beginSheetCompletionHandler([page, viewModel](qint64 response) {
        if (response != 1 || !page || !page->isListed(viewModel))
            return;
        GABuriedManager::defaultManager().removeGa({"1"});
        page->removeItemWithModel(viewModel);
    });
}

void FileCollectionViewController::removeItemWithModel(const std::shared_ptr<FileViewModel>& viewModel)
{
    GABuriedManager::defaultManager().removeFileGA();
    // Through the engine only: the list is the engine's, and the engine counts a file down only
    // when it finds it listed.
    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.removeFileViewModel(viewModel);
    // Closes the report if it is about this file; a report on another card stays open.
    closeHealthReport(viewModel);
    if (!m_repairingFile) {
        // With nothing left to repair and results to save, the button stays Save All: a
        // "Repair All (0)" would take away saving them all for a button with nothing to do.
        auto* repaired = engine.currentRepairedFiles();
        if (m_buttonRole == ButtonRole::SaveAll && engine.currentUnrepairedFilesCount() == 0 && repaired && !repaired->isEmpty())
            setSaveAllTitle(true);
        else
            setRepairAllTitle();
    }
    reloadData();
}

namespace {
// Kept inside a function, so it is made at its first use. It is shared by all pages of the
// process, and while it is empty the real folder panel is used.
FileCollectionViewController::FolderPanel& folderPanelOverride()
{
    static FileCollectionViewController::FolderPanel panel;
    return panel;
}
// Empty by default as well; exportRepairedFiles() then asks StringRepair::writable().
std::function<bool(const QString&)>& writableOverride()
{
    static std::function<bool(const QString&)> check;
    return check;
}
} // namespace

// Stays in force until replaced; an empty panel brings the real one back.
void FileCollectionViewController::setFolderPanelForTesting(FolderPanel panel)
{
    folderPanelOverride() = std::move(panel);
}

void FileCollectionViewController::setWritableCheckForTesting(std::function<bool(const QString&)> check)
{
    writableOverride() = std::move(check);
}

void FileCollectionViewController::exportAction()
{
    // Save All exports the engine's repaired list of the kind.
    auto* repaired = RepairFileManager::defaultManager().currentRepairedFiles();
    // Stays up until a single save lowers it. It tells exportRepairedFiles() how to label the
    // export and does not choose what is exported.
    m_isExportAll = true;
    if (repaired && !repaired->isEmpty())
        exportRepairedFiles(repaired->snapshot());
}

void FileCollectionViewController::saveFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    // Lowered even when the file has no result and nothing is exported. Reports save through here
    // too, so this flag is down for them.
    m_isExportAll = false;
    if (const auto result = viewModel->repairedModel())
        exportRepairedFiles({result});
}

void FileCollectionViewController::previewFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    const QFileInfo source(viewModel->filePath());
    // Status 6 is reported as an advanced result and any other as a fast one, including files not
    // repaired yet.
    GABuriedManager::defaultManager().clickPreviewGA({source.fileName(), source.suffix(), viewModel->fileSizeFormat2(),
                                                      viewModel->status() == 6 ? "Advanced" : "Fast", "Button"});
    auto* sheet = new FilePreviewWindowController;
    QPointer<FileCollectionViewController> page = this;
    // Expanding works on the file the preview was opened for, while colorizing takes the one
    // passed in by the preview, which may be another.
    sheet->aiExpandBlock = [page, viewModel] {
        if (page)
            page->openAIExpand(viewModel);
    };
    sheet->aiColorizeBlock = [page](const std::shared_ptr<PreviewViewModel>& chosen) {
        if (page)
            page->openColorize(chosen);
    };
    sheet->beginSheet(viewModel);
}

namespace {
// The analytics labels of an advanced repair, gathered when its sheet opens.
struct AdvancedRepairLabels
{
    // The order matters: all() gives the fields to analytics as a plain list, and
    // runAdvancedRepair() appends outcome, error code and seconds after the sixth.
    QString name, ext, size, pixels, duration, firstResult;
    QStringList all() const { return {name, ext, size, pixels, duration, firstResult}; }
};

// Gathered before the repair starts, because proRepairFile() then sets the status to Waiting and
// the first result could no longer be read from it.
AdvancedRepairLabels advancedRepairLabels(const FileViewModel& viewModel)
{
    AdvancedRepairLabels labels;
    const auto source = viewModel.model();
    const QFileInfo path(source ? source->filePath() : viewModel.filePath());
    labels.name = path.fileName();
    labels.ext = path.suffix();
    labels.size = viewModel.fileSizeFormat2();
    const quint64 function = NavigationItemView::currentFunction();
    const QString unknown = localizedString("Unknown");
    const QString dimensions = source ? source->dimensions() : QString();
    const QString duration = source ? source->duration() : QString();
    // Two kinds of nothing are kept apart. A photo of unknown size gives an empty text, while a
    // document, to which pixels do not apply, gives a single space; duration works in the same way
    // for video and audio.
    labels.pixels = function == PhotoRepair || function == VideoRepair ? (dimensions == unknown ? QString() : dimensions)
                                                                       : QStringLiteral(" ");
    labels.duration = function == VideoRepair || function == AudioRepair ? (duration == unknown ? QString() : duration)
                                                                         : QStringLiteral(" ");
    switch (viewModel.status()) {
    case RepairStatus::QuickFailure: labels.firstResult = QStringLiteral("Fast_Failed"); break;
    case RepairStatus::QuickSuccess: labels.firstResult = QStringLiteral("Fast_Success"); break;
    case RepairStatus::AdvancedSuccess: labels.firstResult = QStringLiteral("Advanced_Success"); break;
    default: labels.firstResult = QStringLiteral("Advanced_Failed"); break;
    }
    return labels;
}

// The advanced repair itself, on the engine's repair queue: blocks it until the repair ended.
void runAdvancedRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& samplePath,
                       const AdvancedRepairLabels& labels)
{
    // Reports the start, repairs, then reports the result. It holds no page, so it runs to its end
    // even if the page has gone in the meantime.
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString advance = QStringLiteral("Advance");
    const QString normalFail = QStringLiteral("Advance_NormalFail");
    ga.advnacedTrigerGa(labels.all());
    ga.startRepairFileGa({advance, normalFail, labels.ext, labels.size});
    ga.startRepairAllFileGa({advance, normalFail, QStringLiteral("1")});
    const DispatchTime start = DispatchClock::current().now();
    viewModel->setProFixSamplePath(samplePath);
    const bool ok = RepairFileManager::defaultManager().advanceRepair(viewModel, samplePath);
    // Failure is assumed, and success or a stop overrides it. A stop also comes back as false, so
    // it has to be told apart by the status.
    QString outcome = QStringLiteral("Failed");
    QString shortOutcome = QStringLiteral("Fail");
    if (ok) {
        viewModel->setStatus(RepairStatus::AdvancedSuccess);
        outcome = QStringLiteral("Successful");
        shortOutcome = QStringLiteral("Success");
    } else if (viewModel->status() == RepairStatus::Stopped) {
        outcome = QStringLiteral("Stopped");
        shortOutcome = QStringLiteral("Stop");
    }
    const double elapsed = std::chrono::duration<double>(DispatchClock::current().now() - start).count();
    // Rounded to the nearest whole second, so 12.6 is reported as 13.
    const QString seconds = QString::number(std::llround(elapsed));
    QString errorCode = ga.proRepairErrorCode();
    // An empty code is reported as the word Null, so the field is not blank.
    if (errorCode.isEmpty())
        errorCode = QStringLiteral("Null");
    QStringList result = labels.all();
    result << outcome << errorCode << seconds;
    ga.advnacedResultGa(result);
    ga.repairFileResultGa({advance, normalFail, labels.ext, labels.size, shortOutcome, errorCode, seconds});
    ga.repairAllFileResultGa({shortOutcome, QStringLiteral("1")});
}
} // namespace

void FileCollectionViewController::proRepairFile(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (!viewModel)
        return;
    const auto refuse = [](const char* message) {
        AlertWindowController::alertWithMiddleMessage(localizedString(message), localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler({});
    };
    // Refused during any run; the message asks the user to wait. The waiting would otherwise take
    // place unseen on the repair queue.
    if (m_repairingFile) {
        refuse("Please wait for all files to be repaired before performing advanced repair.");
        return;
    }
    const auto repaired = viewModel->repairedModel();
    // Both files must still be on disk: the source, and the earlier result whose path is given to
    // the sample sheet. A file without an earlier result gets the same message.
    if (!QFileInfo::exists(viewModel->filePath()) || !repaired || !QFileInfo::exists(repaired->filePath())) {
        refuse("The file is missing and cannot be repaired");
        return;
    }
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.clickRepairFileGa({QStringLiteral("Advance"), QStringLiteral("Advance_NormalFail"), QStringLiteral("1")});
    m_curProfixModel = viewModel;
    const AdvancedRepairLabels labels = advancedRepairLabels(*viewModel);
    if (labels.firstResult == QLatin1String("Advanced_Failed"))
        ga.advnacedChangeGa();
    ga.advnacedShowGa(labels.all());
    if (viewModel->status() == RepairStatus::AdvancedFailure)
        ga.repairedClickChangeGa({labels.name, labels.ext, labels.size});
    else
        ga.repairedClickProFixGa({labels.name, labels.ext, labels.size, QStringLiteral("Fast")});
    // The sample sheet asks for an intact file of the same format; the engine's advanced repair
    // then runs on the repair queue, behind any repair still there. Cancelling calls nothing.
    auto* sheet = new AdvancedFixWindowController();
    QPointer<FileCollectionViewController> page = this;
    // The sheet's answer comes much later, so the listing is tested again before the file is
    // queued.
    sheet->beginSheet(repaired->filePath(), [page, viewModel, labels](const QString& samplePath) {
        if (!page || !page->isListed(viewModel))
            return;
        // Set on the main thread before the work is queued, so the card shows the wait even when
        // another repair is ahead of it.
        viewModel->setStatus(RepairStatus::Waiting);
        RepairFileManager::defaultManager().repairQueue().async([viewModel, samplePath, labels] {
            runAdvancedRepair(viewModel, samplePath, labels);
        });
    });
}

RepairHealthReportWindowController* FileCollectionViewController::healthReportWindowController() const
{
    return m_healthReportWindowController;
}

// Without an argument it closes any open report; with one, only the report on that file.
void FileCollectionViewController::closeHealthReport(const std::shared_ptr<FileViewModel>& onlyFor)
{
    if (!m_healthReportWindowController)
        return;
    if (onlyFor && m_healthReportWindowController->previewFile() != onlyFor)
        return;
    // Later: this may run from inside one of the report's own handlers.
    m_healthReportWindowController->closeReport();
    // The tracked pointer is cleared now while the object lives on until the event loop, so the
    // page can open a new report straight away.
    m_healthReportWindowController->deleteLater();
    m_healthReportWindowController.clear();
}

void FileCollectionViewController::aiReportFile(const std::shared_ptr<FileViewModel>& viewModel, QWidget* anchor,
                                                const HealthReportActions& actions)
{
    if (!viewModel || !anchor)
        return;
    // The button toggles the report: a second press at the same card only closes it.
    const bool shownHere = m_healthReportWindowController && m_healthReportWindowController->isShownRelativeTo(anchor);
    closeHealthReport();
    if (shownHere)
        return;
    const quint64 status = viewModel->status();
    const QString extension = QFileInfo(viewModel->filePath()).suffix();
    // A file may have no analysis. The damage is then passed as absent and not as 0, and the issue
    // codes come from the fallback result.
    const auto analysis = viewModel->sourceRepairAnalysisResult();
    const auto values = HealthReportValues::compute(
        status, analysis ? std::optional<quint64>(analysis->damagePercent()) : std::nullopt,
        viewModel->normalRepairDamagePercent(), viewModel->advancedRepairDamagePercent());
    GABuriedManager::defaultManager().clickReportGA(
        {status == RepairStatus::QuickSuccess || status == RepairStatus::QuickFailure ? QStringLiteral("Normal") : QStringLiteral("Advance"),
         values.repairSucceeded ? QStringLiteral("Success") : QStringLiteral("Fail"), extension});
    const QStringList issueCodes = (analysis ? analysis : RepairReport::fallbackResult())->issueCodeValues();
    QImage after;
    // Finds the picture for "after": the first output with a thumbnail, out of the advanced
    // outputs after an advanced success and the quick ones otherwise. If none has one, the
    // result's own thumbnail is used, and without a result the picture stays null.
    if (const auto repaired = viewModel->repairedModel()) {
        const auto outputs = status == RepairStatus::AdvancedSuccess ? repaired->advanceRepairedFiles() : repaired->repairedFiles();
        for (const auto& output : outputs) {
            if (output && !output->thumbnail().isNull()) {
                after = output->thumbnail();
                break;
            }
        }
        if (after.isNull())
            after = repaired->thumbnail();
    }
    auto* report = new RepairHealthReportWindowController(viewModel->fileType(), values.damagePercent, values.completePercent,
                                                          values.repairSucceeded, issueCodes, viewModel->thumbnail(), after,
                                                          extension, actions.shouldUseFeedbackExpert, viewModel);
    report->setParent(this);
    m_healthReportWindowController = report;
    // The three actions are set before the report is shown, so its buttons have something to call
    // from the start.
    report->setOnSave(actions.save);
    report->setOnAdvancedRepair(actions.advancedRepair);
    report->setOnFeedbackExpert(actions.feedbackExpert);
    report->showRelativeTo(anchor);
}

void FileCollectionViewController::openAIExpand(const std::shared_ptr<FileViewModel>& viewModel)
{
    NotificationCenter::defaultCenter().post(AIExpandShowBackLinkNotification);
    // Each opening makes a new page for the file. The old one goes by way of the event loop, since
    // it may still be handling an event.
    if (m_aiExpandVC)
        m_aiExpandVC->deleteLater();
    m_aiExpandVC = new AIExpandViewController(this);
    m_aiExpandVC->setDataSource(viewModel);
    const QFileInfo source(viewModel->filePath());
    GABuriedManager::defaultManager().addExpandFileGa({"Success", "Null", source.suffix(), viewModel->fileSizeFormat2()});
    Utilities::setIsEntryAIExpandPhoto(1);
    m_addView->hide();
    // Takes the whole page, header included; resizeEvent() keeps it that way.
    m_aiExpandVC->setGeometry(rect());
    m_aiExpandVC->show();
    m_aiExpandVC->raise();
}

void FileCollectionViewController::aiExpandConfirmBack()
{
    // Hidden and not deleted: the next openAIExpand() replaces it.
    if (m_aiExpandVC)
        m_aiExpandVC->hide();
    Utilities::setIsEntryAIExpandPhoto(0);
    // The empty state comes back only where the list is empty; over cards it would take their
    // clicks.
    showListOrEmpty();
}

void FileCollectionViewController::openColorize(const std::shared_ptr<PreviewViewModel>& preview)
{
    if (!preview)
        return;
    if (m_enhanceVC)
        m_enhanceVC->deleteLater();
    m_enhanceVC = new EnhancedFileViewController(this);
    m_enhanceVC->setObjectName(QStringLiteral("EnhancedFileViewController"));
    // The colorize page gets the one file chosen in the preview, not this page's list.
    m_enhanceVC->setFileModels({preview->model()});
    // The navigation state, the page type and the page's own file type have to agree: photo goes
    // with image page type 2 and file type 5, video with video page type 2 and file type 3.
    if (m_fileType == PhotoRepair) {
        NavigationItemView::setCurrentFunction(PhotoRepair);
        Utilities::setImagePageType(2);
        m_enhanceVC->setFileType(5);
    } else if (m_fileType == VideoRepair) {
        NavigationItemView::setCurrentFunction(VideoRepair);
        Utilities::setVideoPageType(2);
        m_enhanceVC->setFileType(3);
    }
    m_enhanceVC->setGeometry(rect());
    m_enhanceVC->show();
    m_enhanceVC->raise();
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
}

AIExpandViewController* FileCollectionViewController::aiExpandViewController() const
{
    return m_aiExpandVC;
}

EnhancedFileViewController* FileCollectionViewController::enhanceViewController() const
{
    return m_enhanceVC;
}

void FileCollectionViewController::addAction(QObject* sender)
{
    // On an empty list a call counts only if it comes from one of the page's two add buttons; with
    // files listed, any sender will do.
    if (m_fileModels->isEmpty() && sender != m_addButton && sender != m_addTexticonButton)
        return;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.clickAddFileGa(QStringLiteral("Click_RepairAdd"));
    // The labels tell where the user stood: Default for the empty state's button, Repaired once
    // there are results or failures, Repair before that.
    if (sender == m_addButton) {
        ga.addingGA(QStringLiteral("Default"));
    } else if (hasRepairedOrFailed()) {
        ga.addingGA(QStringLiteral("Repaired"));
        ga.repairedClickAddGa();
    } else {
        ga.addingGA(QStringLiteral("Repair"));
        ga.repairClickAddGA();
    }
    QPointer<FileCollectionViewController> page = this;
    // The panel may answer after the page has gone, in which case no import sheet opens.
    RepairFileManager::defaultManager().openImportPanelCompletionHandler([page](const QStringList& paths, const QStringList& refused) {
        if (!page)
            return;
        GABuriedManager::defaultManager().startAddFileGa();
        auto* sheet = ImportWindowController::importWindowController(paths);
        sheet->setIsDragAdd(false);
        // The refused paths are passed on as well, so the sheet knows of the files that were not
        // taken.
        sheet->setNotSupportedPaths(refused);
        page->m_fileFromDrag = false;
        Utilities::beginSheet(sheet);
    });
}

void FileCollectionViewController::isGetFileInfo(bool, bool fromDrag)
{
    GABuriedManager& ga = GABuriedManager::defaultManager();
    if (fromDrag) {
        ga.repairDargAddGA();
        ga.clickAddFileGa(QStringLiteral("Dragger_Add"));
    }
    ga.startAddFileGa();
    if (!m_fileModels->isEmpty())
        ga.addingGA(QStringLiteral("Default"));
    else if (hasRepairedOrFailed())
        ga.addingGA(QStringLiteral("Repaired"));
    else
        ga.addingGA(QStringLiteral("Repair"));
}

// Reports the export to analytics, then asks for a folder and opens the export sheet for it.
// Nothing is written here, and a cancelled or refused folder ends it.
void FileCollectionViewController::exportRepairedFiles(const QList<std::shared_ptr<RepairedFileModel>>& models)
{
    auto* allRepaired = RepairFileManager::defaultManager().currentRepairedFiles();
    qint64 count = 0;
    QString label = QStringLiteral("Normal");
    QStringList extensions;
    for (const auto& model : models) {
        // Advanced outputs replace the quick ones in the count. Take two results, one with 1
        // advanced output and one with 3 quick files: Save All reports 4 and Nor_Adv, while saving
        // the first card alone reports 1 and Advance.
        const auto advanced = model->advanceRepairedFiles();
        if (!advanced.isEmpty()) {
            count += advanced.size();
            label = allRepaired && allRepaired->size() >= 2 && m_isExportAll ? QStringLiteral("Nor_Adv") : QStringLiteral("Advance");
        } else {
            count += model->repairedFiles().size();
        }
        const QString extension = QFileInfo(model->filePath()).suffix();
        // Each extension is listed once, so three jpg results and one png give "jpg,png".
        if (!extensions.contains(extension))
            extensions << extension;
    }
    // The report is tested first, because its export runs through saveFile() and would otherwise
    // be labelled as a single save.
    const QString saveKind = m_isReportExport ? QStringLiteral("Save_Report")
                             : m_isExportAll  ? QStringLiteral("Save_ListAll")
                                              : QStringLiteral("Save_ListSingle");
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.repairedClickSaveGa({QString::number(count), extensions.join(QLatin1Char(',')), QStringLiteral("NotHistory")});
    ga.clickSaveFileGa({label, saveKind, QStringLiteral("NotConvert"), QStringLiteral("Null"), QStringLiteral("NotHistory")});
    // Holds its own copy of the list, because the folder is chosen after this method has returned
    // and the engine's lists may have changed by then.
    const auto chosen = [models](const QString& folder) {
        ExportFolderCheck check;
        check.writable = [](const QString& chosen) { return writableOverride() ? writableOverride()(chosen) : StringRepair::writable(chosen); };
        // A folder that is not accepted ends the export before a sheet is made.
        if (!acceptExportFolder(folder, check))
            return;
        auto* sheet = new ExportWindowController;
        sheet->setRepairedFileModels(models);
        sheet->setExportPath(folder);
        sheet->beginSheetCompletionHandler();
    };
    // With a panel set for tests, the same block receives the folder, so all the steps after the
    // choice stay as they are.
    if (folderPanelOverride()) {
        folderPanelOverride()(this, chosen);
        return;
    }
    auto* panel = new QFileDialog(Utilities::mainWindow() ? Utilities::mainWindow() : window());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setWindowModality(Qt::WindowModal);
    // The panel deletes itself when it closes, chosen or cancelled, so it is not kept in a member.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [chosen](const QString& folder) {
        // After the panel has gone, so the export sheet sits on the window, not on the panel.
        DispatchQueue::main().async([chosen, folder] { chosen(folder); });
    });
    // Returns at once; the choice comes later through fileSelected, and a cancel sends nothing.
    panel->open();
}

AlertWindowController* FileCollectionViewController::stopAlert() const
{
    return m_stopAlert;
}
