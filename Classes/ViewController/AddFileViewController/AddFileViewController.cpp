/*
 * Shows one repair tool's page, which swaps between an empty state with a drop zone, an add button
 * and samples, and the list of files to repair. Nothing is built until view() is called. Files
 * come in through the drop zone, whose import flow reports to isGetFileInfo; that hides the empty
 * state, creates the list on first need and hands it the engine's models. A separate
 * import-finished notification brings the empty state back when nothing is left and shows the
 * success toast. The page also keeps the engine's delegate for its kind in step with the list,
 * through resetData.
 */
#include "ViewController/AddFileViewController/AddFileViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/AnimatedImage.h"
#include "CustomUI/View/ShadowPanelView.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/TextFieldConfig.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "WindowController/ImportWindowController.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"

namespace {

struct KindRow
{
    const char* hint;
    const char* addText;
    const char* samples[3];
    quint64 iconType;
    const char* iconImage;
};

// Kinds 0, 1 and 6 have rows of their own and any other value takes the audio row with icon type
// 7. The strings are literals, so the pointers in the returned copy stay good.
KindRow kindRow(quint64 kind)
{
    switch (kind) {
    case 0:
        return {"No videos? Try one of these:", "Add Video(s)", {"addFile.video1", "addFile.video2", "addFile.video3"}, 0, "video-01"};
    case 1:
        return {"No photos? Try one of these:", "Add Photo(s)", {"addFile.image1", "addFile.image2", "addFile.image3"}, 1, "image-01"};
    case 6:
        return {"No documents? Try one of these:", "Add File(s)", {"addFile.doc1", "addFile.doc2", "addFile.doc3"}, 6, "doc-01"};
    default:
        return {"No audio? Try one of these:", "Add Audio", {"addFile.audio1", "addFile.audio3", "addFile.audio3"}, 7, "audio-01"};
    }
}

} // namespace

AddFileViewController::AddFileViewController(QWidget* parent)
    : QWidget(parent)
{
}

AddFileViewController::~AddFileViewController()
{
    // The QWidget base deletes the zone after this body, so the zone must first forget the page,
    // or a late import result could reach a half-destroyed delegate. Observer 0 means none was
    // registered, as when view() was never called.
    if (m_importFinishedObserver)
        NotificationCenter::defaultCenter().removeObserver(m_importFinishedObserver);
    if (m_addFileView)
        m_addFileView->setFileDelegate(nullptr);
}

QWidget* AddFileViewController::view()
{
    // The flag is set before building, so a nested call to view() can't build the page twice. The
    // kind must be settled by then, since the add button's text and the hint are read from it just
    // once, in viewDidLoad.
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void AddFileViewController::viewDidLoad()
{
    const KindRow row = kindRow(m_fileType);
    m_addFileContainer = new VyTView(this);
    m_addFileContainer->setObjectName(QStringLiteral("addFileContainer"));

    m_coverImg = new QLabel(m_addFileContainer);
    m_coverImg->setObjectName(QStringLiteral("coverImg"));
    m_coverImg->setScaledContents(true);
    // Over the drop zone: drags and clicks pass through to it.
    m_coverImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_coverImg->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("repairView.cover"), true)));
    m_coverImg->setVisible(VyTDarkMode::isDarkMode());
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, m_coverImg, &QWidget::setVisible);
    m_addIconImage = new AnimatedImage(m_addFileContainer);
    m_addIconImage->setObjectName(QStringLiteral("addIconImage"));
    m_addButton = new ImgGradientTextButton(m_addFileContainer);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setIconImage(imageNamed(QStringLiteral("addFile.addBtnIcon")));
    m_addButton->setButtonText(localizedString(row.addText));
    m_addButton->updateLayout();
    // The width is a minimum: a button laid out at 150 grows to 178, while one at 220 keeps its
    // width for a long translation.
    m_addButton->resize(std::max(m_addButton->width(), 178), 48);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] {
        GABuriedManager& ga = GABuriedManager::defaultManager();
        ga.addBtnClickGA();
        ga.clickAddFileGa(QStringLiteral("Click_RepairAdd"));
        ga.addingGA(QStringLiteral("Add"));
        if (m_addFileView)
            m_addFileView->addFile();
    });
    m_addText = new QLabel(localizedString(row.hint), m_addFileContainer);
    TextFieldConfig::defaultConfig(m_addText);
    m_addText->setAlignment(Qt::AlignCenter);
    // Tags run from 1 to 3 while the list counts from 0, so tag 1 is m_sampleButtons[0]. The click
    // looks m_addFileView up afresh because initAddFileView replaces the zone.
    for (int tag = 1; tag <= 3; ++tag) {
        auto* button = new VyTButton(m_addFileContainer);
        button->setObjectName(QStringLiteral("testSampleBtn_%1").arg(tag));
        button->setCornerRadius(6);
        connect(button, &QAbstractButton::clicked, this, [this, tag] {
            if (m_addFileView)
                m_addFileView->addFileTestEnhanceImage(m_fileType, quint64(tag));
            GABuriedManager::defaultManager().clickAddFileGa(QStringLiteral("Click_RepairAdd"));
        });
        m_sampleButtons.append(button);
    }
    initAddFileView();
    // resizeEvent places the children, so they must all exist before the size is set. A page
    // without a width yet starts at 1000.
    resize(width() > 0 ? width() : 1000, 700);

    // A page left behind by the previous tool of this kind gets no more callbacks.
    resetData();
    QPointer<AddFileViewController> page = this;
    m_importFinishedObserver = NotificationCenter::defaultCenter().addObserver(
        kImportFileFinishedNotification, [page](const QString&, const QVariantMap& userInfo, const void*) {
            // Posted on the import's thread: the page is touched on the main queue only.
            DispatchQueue::main().async([page, userInfo] {
                if (page)
                    page->importFileFinished(userInfo);
            });
        });
    // Every import of the page ends here when it left files out: the zone's open panel, samples
    // and drops, and the embedded repair list's add button and drops.
    m_importFailurePresenter = new ImportFailurePresenter(this);
}

// Run by viewDidLoad and again by removeAll, so it resets the existing icon and sample buttons but
// makes a new zone. The container and the three sample buttons must exist first.
void AddFileViewController::initAddFileView()
{
    const KindRow row = kindRow(m_fileType);
    m_addIconImage->setType(row.iconType);
    m_addIconImage->setImage(imageNamed(QString::fromLatin1(row.iconImage)));
    for (int i = 0; i < 3; ++i) {
        VyTButton* button = m_sampleButtons[i];
        const QImage image = imageNamed(row.samples[i]);
        // The pointer resting on a sample, and a screen reader, name the file it loads.
        const auto [name, extension] = AddFileView::sampleResource(m_fileType, quint64(i + 1));
        const QString sampleName = name.isEmpty() ? QString() : name + QLatin1Char('.') + extension;
        button->setToolTip(sampleName);
        button->setAccessibleName(sampleName);
        if (image.isNull()) {
            // Without its picture the button names the sample in its face too.
            VyTButtonCustom::setUIBorderThemeColor(*button);
            button->setText(sampleName);
        } else {
            button->setButtonStateImages({image, image, image, image});
        }
        button->setFixedWidth(84);
    }
    // The audio tool has two samples: the third button is not shown, and the two are centred.
    m_sampleButtons[2]->setHidden(m_fileType != 0 && m_fileType != 1 && m_fileType != 6);
    // deleteLater keeps the old zone alive until the event loop runs again; with its delegate
    // cleared, an import sheet still open on it reports nothing to the page. Its flow is its child
    // and goes with it.
    if (m_addFileView) {
        m_addFileView->setFileDelegate(nullptr);
        m_addFileView->deleteLater();
    }
    m_addFileView = new AddFileView(m_addFileContainer);
    AddFileImportFlow::attach(m_addFileView);
    m_addFileView->setObjectName(QStringLiteral("addFileView"));
    m_addFileView->setFileType(m_fileType);
    m_addFileView->setFileDelegate(this);
    m_addFileView->setFillColor(ColorRepair::addFileBackGroundColor());
    m_addFileView->setVirtualLineInsets(VyEdgeInsets{103, 204, 103, 204});
    // Sized here too, because a zone made by removeAll gets no resizeEvent of the page to place
    // it.
    m_addFileView->setGeometry(m_addFileContainer->rect());
    m_addFileView->show();
    // As the newest sibling the zone would otherwise cover the buttons and take their clicks.
    m_addFileView->lower();
    // The zone lies under the picture, the add button, the hint and the samples: a file dropped
    // on any of them is dropped on the zone.
    m_addFileView->takeDropsFor(m_addIconImage);
    m_addFileView->takeDropsFor(m_addButton);
    m_addFileView->takeDropsFor(m_addText);
    for (VyTButton* button : std::as_const(m_sampleButtons))
        m_addFileView->takeDropsFor(button);
}

void AddFileViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_viewLoaded)
        return;
    m_addFileContainer->setGeometry(rect());
    if (m_addFileView)
        m_addFileView->setGeometry(m_addFileContainer->rect());
    const int centreX = width() / 2;
    const int centreY = height() / 2;
    m_coverImg->setGeometry(m_addFileContainer->rect());
    // Offsets run from the page's centre. At a height of 700 the centre is 350: the icon takes 200
    // to 296, the button 310 to 358, the hint 390 to 414 and the samples 422 to 486.
    m_addIconImage->setGeometry(centreX - 48, centreY - 150, 96, 96);
    m_addButton->move(centreX - m_addButton->width() / 2, centreY - 40);
    m_addText->setGeometry(0, centreY + 40, width(), 24);
    // isHidden tells only of a button hidden itself; isVisible would also be false for all of them
    // while the page is not on screen.
    int shown = 0;
    for (VyTButton* button : std::as_const(m_sampleButtons))
        shown += button->isHidden() ? 0 : 1;
    // Three samples take 84 * 3 + 2 * 12 = 276, so at width 1000 the row starts at 500 - 138 =
    // 362; two take 180 and start at 410.
    int x = centreX - (84 * shown + (shown - 1) * 12) / 2;
    for (VyTButton* button : std::as_const(m_sampleButtons)) {
        if (button->isHidden())
            continue;
        button->setGeometry(x, centreY + 72, button->width(), 64);
        x += button->width() + 12;
    }
    if (m_collectionViewController)
        m_collectionViewController->setGeometry(rect());
}

VyTButton* AddFileViewController::sampleButton(int tag) const
{
    return tag >= 1 && tag <= m_sampleButtons.size() ? m_sampleButtons[tag - 1] : nullptr;
}

// Gives the engine a delegate that matches the page: an empty one while there is no list,
// otherwise the list's own, after the list has been given the current models.
void AddFileViewController::resetData()
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    if (!m_collectionViewController) {
        engine.setDelegateOf(m_fileType, {});
        return;
    }
    FileViewModelList* list = nullptr;
    switch (m_fileType) {
    case PhotoRepair:
        list = &engine.fileRepairImageModels();
        break;
    case VideoRepair:
        list = &engine.fileRepairVideoModels();
        break;
    case DocumentRepair:
        list = &engine.fileRepairDocumentModels();
        break;
    default:
        list = &engine.fileRepairAudioModels();
        break;
    }
    m_collectionViewController->setFileModels(*list);
    engine.setDelegateOf(m_fileType, m_collectionViewController->repairDelegate());
}

// The list is kept once made and later only hidden or shown, so the title bar colour change is
// posted for its creation alone.
void AddFileViewController::makeCollectionViewControllerIfNeeded()
{
    if (m_collectionViewController)
        return;
    NotificationCenter::defaultCenter().post(titlebarColor, {{QStringLiteral("change"), true}});
    m_collectionViewController = new FileCollectionViewController(m_fileType, this);
}

void AddFileViewController::embedCollectionView()
{
    m_collectionViewController->setGeometry(rect());
    m_collectionViewController->show();
    m_collectionViewController->raise();
}

void AddFileViewController::isGetFileInfo(bool added, bool fromDrag)
{
    GABuriedManager& ga = GABuriedManager::defaultManager();
    if (fromDrag) {
        ga.add_DragGA();
        ga.clickAddFileGa(QStringLiteral("Dragger_Add"));
    }
    ga.addingGA(QStringLiteral("Add"));
    ga.startAddFileGa();
    // Nothing was added, so the view stays as it is; the delegate, and the models of a list
    // already made, are still renewed.
    if (!added) {
        resetData();
        return;
    }
    m_addFileContainer->hide();
    makeCollectionViewControllerIfNeeded();
    embedCollectionView();
    // Needs the list made above; run earlier, on a first import, it would leave the engine with an
    // empty delegate and the list without models.
    resetData();
    m_collectionViewController->setFileFromDrag(fromDrag);
}

void AddFileViewController::importFileFinished(const QVariantMap& userInfo)
{
    const qint64 count = userInfo.value(kImportSucceedCountKey).toLongLong();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // currentUnrepairedFilesCount takes no kind, so it speaks for this page only while its kind is
    // the current function. A null repaired list counts as empty.
    if (m_fileType == NavigationItemView::currentFunction() && m_collectionViewController) {
        const auto repaired = engine.repairedFiles(m_fileType);
        const bool nothing = engine.currentUnrepairedFilesCount() == 0 && (!repaired || repaired->isEmpty());
        if (nothing) {
            m_addFileContainer->show();
            m_collectionViewController->hide();
        }
    }
    if (count != 0) {
        // Queued, so the toast is added after the list the closing import sheet embeds.
        QPointer<AddFileViewController> page = this;
        DispatchQueue::main().async([page, count] {
            if (page)
                page->makeExpandSuccessPanel(count);
        });
    }
}

void AddFileViewController::makeExpandSuccessPanel(qint64 count)
{
    auto* toast = new ShadowPanelView(this);
    toast->setObjectName(QStringLiteral("successToast"));
    toast->setSuccessCount(count);
    toast->adjustSize();
    toast->resize(std::max(toast->width(), 240), 44);
    toast->move((width() - toast->width()) / 2, 16);
    toast->show();
    toast->raise();
    QPointer<ShadowPanelView> weak = toast;
    // The toast goes after 250 + 3000 + 250 = 3500 ms. The page is its parent and may delete it
    // sooner, so the timer holds it weakly.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(250 + 3000 + 250), [weak] {
        if (weak)
            weak->deleteLater();
    });
}

// Segment 0 shows the list, made if needed, and any other segment hides it to bare what lies
// below.
void AddFileViewController::segmentedButton(qint64 selectedSegment)
{
    if (selectedSegment != 0) {
        if (m_collectionViewController)
            m_collectionViewController->hide();
        return;
    }
    makeCollectionViewControllerIfNeeded();
    embedCollectionView();
    const QStringList languages = preferredLanguages();
    // An Arabic first language, such as ar-SA, puts the reload off by 500 ms; an empty language
    // list reloads at once.
    if (!languages.isEmpty() && languages.first().contains(QLatin1String("ar"))) {
        QPointer<FileCollectionViewController> list = m_collectionViewController;
        DispatchQueue::main().asyncAfter(std::chrono::milliseconds(500), [list] {
            if (list)
                list->reloadData();
        });
    } else {
        m_collectionViewController->reloadData();
    }
}

qsizetype AddFileViewController::fileCount() const
{
    if (m_collectionViewController)
        return m_collectionViewController->fileModels().size();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    switch (m_fileType) {
    case PhotoRepair:
        return engine.fileRepairImageModels().size();
    case VideoRepair:
        return engine.fileRepairVideoModels().size();
    case DocumentRepair:
        return engine.fileRepairDocumentModels().size();
    default:
        return engine.fileRepairAudioModels().size();
    }
}

bool AddFileViewController::isShowingEmptyState() const
{
    // A hidden list means the drop zone side is showing, so the list's own answer is asked for
    // only while it is shown.
    if (!m_collectionViewController || m_collectionViewController->isHidden())
        return true;
    return m_collectionViewController->isShowingEmptyState();
}

void AddFileViewController::removeAll()
{
    QPointer<AddFileViewController> page = this;
    DispatchQueue::main().async([page] {
        // Queued, so the page may be gone by now. An unbuilt page is left alone, since
        // initAddFileView needs the container and the sample buttons.
        if (!page || !page->m_viewLoaded)
            return;
        page->resetData();
        if (page->m_collectionViewController)
            page->m_collectionViewController->removeAll();
        page->initAddFileView();
    });
}

bool AddFileViewController::removeEndAll()
{
    if (m_fileType != NavigationItemView::currentFunction())
        return false;
    RepairFileManager& engine = RepairFileManager::defaultManager();
    bool running = false;
    // The kind's delegate is emptied before anything stops, so the engine no longer reports to
    // this list. The running flag is read in the same step, ahead of repairFileStop and
    // stopRepair, so the answer tells the state on entry.
    switch (m_fileType) {
    case VideoRepair:
        engine.setVideoDelegate({});
        running = engine.repairingVideo();
        break;
    case PhotoRepair:
        engine.setImageDelegate({});
        running = engine.repairingImage();
        break;
    case DocumentRepair:
        engine.setDocumentDelegate({});
        running = engine.repairingDocumnet();
        break;
    case AudioRepair:
        engine.setAudioDelegate({});
        running = engine.repairingAudio();
        break;
    default:
        return false;
    }
    if (m_collectionViewController) {
        // A later Repair All on this list starts from the engine's count again.
        m_collectionViewController->repairFileStop();
    }
    // With no repair of this kind running, stopRepair is not called and the fixing flag is left as
    // it was.
    if (!running)
        return false;
    engine.stopRepair();
    Utilities::setIsFixing(false);
    return true;
}
