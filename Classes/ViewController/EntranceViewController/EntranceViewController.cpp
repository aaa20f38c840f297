/*
 * Runs a home page of three cards for videos or photos and switches its content box between the
 * cards and the working pages. view() builds the widgets on first use. A card click passes through
 * selectItem() to the function stored for that card, and the middle card's function is exchanged
 * as its model package is missing, downloading, stopped, failed or installed. Download callbacks
 * come in through a listener object the page owns and end in progress() and downloadObj(). Going
 * back returns to the cards, then clears the engine's lists and the results folder for the medium
 * in use.
 */
#include "ViewController/EntranceViewController/EntranceViewController.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QWidget>
#include <QtDebug>

#include <cmath>

#include <ZuDizudor/VyFileDownloader.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/GeneralProgress.h"
#include "Model/ModelHttpHelper.h"
#include "NotificationCenter.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhanceFileViewController/EnhanceFileViewController.h"
#include "ViewController/EntranceViewController/ClickSequenceGuard.h"
#include "ViewController/EntranceViewController/EntranceViewControllerDelegate.h"
#include "ViewController/HomeItenView/HomeItemView.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"

// The model package client holds its listeners weakly; this one forwards to the page while the
// page lives.
class EntranceViewController::DownloadListener : public GeneralProgress {
public:
    explicit DownloadListener(EntranceViewController* page)
        : m_page(page)
    {
    }
    bool progress(bool end, qint64 code, qint64 percent, quint64 type) override
    {
        if (m_page)
            m_page->progress(end, code, percent, type);
        // The answer is true with or without a page, and the page's own return value is not used.
        return true;
    }
    void downloadObj(const std::shared_ptr<VyFileDownloader>& downloader) override
    {
        if (m_page)
            m_page->downloadObj(downloader);
    }
    void downloadObjPhoto(const std::shared_ptr<VyFileDownloader>& downloader) override
    {
        if (m_page)
            m_page->downloadObjPhoto(downloader);
    }

private:
    // Becomes null by itself when the page is destroyed, so a callback that comes in after that
    // does nothing.
    QPointer<EntranceViewController> m_page;
};

namespace {

// Page layout (the page is 900 x 640; cards are 260 x 320).
constexpr int kPageWidth = 900;
constexpr int kPageHeight = 640;
const QRect kTitleFrame(36, 16, 828, 32);
const QRect kBackFrame(36, 16, 240, 32);
// The bottom edge is at 64 + 560 = 624, which leaves 16 of the 640 page height free.
const QRect kContentFrame(36, 64, 828, 560);
constexpr int kCardTop = 40;
// Cards of 260 leave a gap of 24 between them, and three cards span 2 * 284 + 260 = 828, exactly
// the width of kContentFrame. Change one of these and the others must follow.
constexpr int kCardStep = 284;

const QString kEnhancementStoppedNotification = QStringLiteral("EnhancementStoppedNotification");
const QString kKoreanFixVideoErrors = QStringLiteral("동영상 오류 수정");

// The title and info are the English keys handed to localizedString(); image and gif are resource
// names read as UTF-8. In both tables the position is the card number used everywhere else: 0
// fixes, 1 enhances, 2 colorizes.
struct CardTexts {
    const char* title;
    const char* info;
    const char* image;
    const char* gif;
};

const std::array<CardTexts, 3> kVideoCards = {{
    {"Fix Video Errors", "Resolve issues like videos not opening or playing, no sound, or other playback errors.",
     "FixVideoError", "视频修复.mov"},
    {"Enhance Video Quality", "Improve unclear or blurry videos", "FixVideoError1", "视频变清晰.mov"},
    {"Colorize Videos", "Colorize black and white videos", "FixVideoError2", "视频上色.mov"},
}};
const std::array<CardTexts, 3> kPhotoCards = {{
    {"Fix Photo Errors",
     "Resolve issues such as photos not opening, error reading or loading images, and other related issues.",
     "FixPhotoError", "照片修复.mov"},
    {"Enhance Photo Quality", "Improve unclear or blurry photos", "FixPhotoError1", "照片变清晰.mov"},
    {"Colorize Photos", "Colorize black and white photos", "FixPhotoError2", "照片上色.mov"},
}};

// Tells the language from the text table itself: the interface counts as Korean when this one
// title translates to exactly kKoreanFixVideoErrors. Editing that translation without the constant
// turns off the Korean wrapping and the Korean disk space message.
bool koreanInterface()
{
    return localizedString("Fix Video Errors") == kKoreanFixVideoErrors;
}

// Breaks a text anywhere: a zero-width space between characters lets the label wrap by
// character instead of by word.
QString breakAnywhere(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text.at(i));
        // No break goes after the last character, nor after a high surrogate, since that would
        // split a surrogate pair into two broken halves. "abc" gains two breaks; an empty text
        // stays empty.
        if (i + 1 < text.size() && !text.at(i).isHighSurrogate())
            out.append(QChar(0x200B));
    }
    return out;
}

// Fills the "%@" placeholders of a table text in order.
QString fillPlaceholders(QString format, const QStringList& values)
{
    // Each value takes the first placeholder still in the text. Surplus values are dropped and
    // surplus placeholders stay as they are.
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, value);
    }
    return format;
}

QPointer<AlertWindowController>& failureAlertSlot()
{
    // One slot serves all pages, because the static belongs to the function and not to a page. As
    // a QPointer it also empties itself if the alert is destroyed without its completion handler
    // running.
    static QPointer<AlertWindowController> slot;
    return slot;
}

} // namespace

EntranceViewController::EntranceViewController(QObject* parent)
    : QObject(parent)
    , m_listener(std::make_shared<DownloadListener>(this))
    , m_clickGuard(new ClickSequenceGuard(this))
{
}

EntranceViewController::~EntranceViewController()
{
    // The observers go first, so no notification finds a page that is half torn down.
    NotificationCenter::defaultCenter().removeObserver(m_enhanceObserver);
    NotificationCenter::defaultCenter().removeObserver(m_colorObserver);
    m_listener.reset();
    // The page widget and the repair page are created without a parent, so they are deleted here.
    // A repair page already added to the content box dies with the view, which leaves its pointer
    // null and the second delete harmless. The two AI pages are children of this object and need
    // no line.
    delete m_view.data();
    delete m_addFileViewController.data();
}

QStackedWidget* EntranceViewController::contentBox() const { return m_contentBox; }
QWidget* EntranceViewController::entranceView() const { return m_entranceView; }
QLabel* EntranceViewController::titleLabelView() const { return m_titleLabelView; }
VyTButton* EntranceViewController::backBtn() const { return m_backBtn; }
AddFileViewController* EntranceViewController::addFileViewController() const { return m_addFileViewController; }
EnhanceFileViewController* EntranceViewController::enhanceViewController() const { return m_enhanceViewController; }
EnhanceFileViewController* EntranceViewController::colorizerViewController() const { return m_colorizerViewController; }

QWidget* EntranceViewController::view()
{
    // Methods that touch widgets call view() first, so they also work on a page that has not been
    // shown yet.
    if (!m_view) {
        loadView();
        viewDidLoad();
    }
    return m_view;
}

void EntranceViewController::loadView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("EntranceViewController"));
    page->resize(kPageWidth, kPageHeight);
    // Must be set before viewDidLoad() runs: fillItems() calls view() from there, and a null
    // m_view would start the loading over again.
    m_view = page;

    m_titleLabelView = new QLabel(page);
    m_titleLabelView->setGeometry(kTitleFrame);
    m_titleLabelView->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_titleLabelView->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    m_titleLabelView->setFont(titleFont);

    m_backBtn = new VyTButton(page);
    m_backBtn->setGeometry(kBackFrame);
    connect(m_backBtn, &QAbstractButton::clicked, this, [this] { backBtnAction(); });

    m_contentBox = new QStackedWidget(page);
    m_contentBox->setGeometry(kContentFrame);

    m_entranceView = new QWidget;
    m_entranceView->setObjectName(QStringLiteral("entranceView"));
    for (int card = 0; card < 3; ++card) {
        // The item objects belong to this controller, while their card views are children of the
        // entrance widget. The cards land at x = 0, 284 and 568.
        m_items[card] = new HomeItemView(this);
        VySelectView* cardView = m_items[card]->view();
        cardView->setParent(m_entranceView);
        cardView->move(card * kCardStep, kCardTop);
    }
    m_contentBox->addWidget(m_entranceView);
}

void EntranceViewController::viewDidLoad()
{
    m_titleLabelView->setText(localizedString("What problems do you want to solve?"));
    showInContentBox(m_entranceView);
    flushBackButtonStr();

    m_addFileViewController = makeRepairPage();
    // These two get no file type or delegate and are not put in the content box. installAIPage()
    // replaces them with a configured page when the user enters.
    m_enhanceViewController = new EnhanceFileViewController(this);
    m_colorizerViewController = new EnhanceFileViewController(this);

    VyTButtonCustom::setBackBtn(*m_backBtn, QStringLiteral("backBtn"));
    // Here 1 selects the photo cards and any other value the video cards.
    if (m_fileType == 1)
        photoHomeItemInit();
    else
        VideoHomeItemInit();
    m_backBtn->hide();

    // The import sheet posts these on the main thread; a post from elsewhere is moved there.
    QPointer<EntranceViewController> page = this;
    // Turns a member function into an observer callback. The page is checked inside the queued
    // block and not at the time of the post, because it may be destroyed between the two.
    const auto onMain = [page](void (EntranceViewController::*handler)()) {
        return [page, handler](const QString&, const QVariantMap&, const void*) {
            DispatchQueue::main().async([page, handler] {
                if (page)
                    (page.data()->*handler)();
            });
        };
    };
    m_enhanceObserver = NotificationCenter::defaultCenter().addObserver(
        KBackEnhanceImageViewNotification, onMain(&EntranceViewController::BackEnhanceImage));
    m_colorObserver = NotificationCenter::defaultCenter().addObserver(
        KBackColorImageViewNotification, onMain(&EntranceViewController::BackColorImage));
    m_pageType = 0;
}

AddFileViewController* EntranceViewController::makeRepairPage()
{
    // The page has no parent until showInContentBox() adds it, so the caller must store it in
    // m_addFileViewController, which the destructor deletes.
    auto* repairPage = new AddFileViewController;
    repairPage->setDelegate(m_delegate);
    repairPage->setFileType(RepairFileType(m_fileType));
    return repairPage;
}

// ---- cards --------------------------------------------------------------------------------

void EntranceViewController::VideoHomeItemInit()
{
    fillItems(false);
}

void EntranceViewController::photoHomeItemInit()
{
    fillItems(true);
}

void EntranceViewController::fillItems(bool photo)
{
    // Makes sure the cards exist, as the lines below use m_items without a check.
    view();
    const auto& texts = photo ? kPhotoCards : kVideoCards;
    // Only the progress shown below uses this value; the enhance action asks again on each click,
    // so a package installed or removed in the meantime is taken into account.
    const bool installed = photo ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
    const bool wrapAnywhere = koreanInterface();
    for (int card = 0; card < 3; ++card) {
        HomeItemView* item = m_items[card];
        const CardTexts& t = texts[card];
        item->titleLabelView()->setText(localizedString(t.title));
        const QString info = localizedString(t.info);
        item->infoLabelView()->setText(wrapAnywhere ? breakAnywhere(info) : info);
        const QString imageName = QString::fromUtf8(t.image);
        item->imageView()->setPixmap(QPixmap::fromImage(imageNamed(imageName)));
        item->setImageName(imageName);
        item->setGifName(QString::fromUtf8(t.gif));
        // No colorization model can be had here: the colorize card says so whatever is installed.
        if (card == 2)
            item->setUnavailableText(localizedString("Not available"));
        // 100 stands for ready and -1 for a missing package. Fixing needs no package, so card 0 is
        // ready from the start.
        item->setProgress(card == 0 || installed ? 100 : -1);
        styleCard(card);
    }

    // Storing the actions afresh also drops whatever the download code last put on the middle
    // card. They hold the page through a QPointer because an action may be called from a copy.
    QPointer<EntranceViewController> page = this;
    m_itemActions[0] = [page] { if (page) page->fixEnter(); };
    // The checks run from the most final to the least: an unsupported system gets only a message,
    // an installed package opens the page, and otherwise the download starts. The numbers 4 and 2
    // are the ones enhanceEnter() reports for photo and video.
    m_itemActions[1] = [page, photo] {
        if (!page)
            return;
        if (versionLow())
            showMessageVersionLow();
        else if (page->packageInstalled())
            page->enhanceEnter();
        else
            page->chooseDownload(photo ? 4 : 2);
    };
    // The colorize card only says that colorization cannot run here, whatever the download does.
    m_itemActions[2] = [] { AiEnhancerViewController::showColorizationUnavailable(); };
}

void EntranceViewController::styleCard(int card)
{
    VySelectView* cardView = m_items[card]->view();
    cardView->setBackgroundColor(VyTColor(QColor(Qt::white)));
    cardView->setCornerRadius(12);
    cardView->setBorderWidth(2);
    cardView->setBorderColor(VyTColor(QColor(197, 213, 255)));
    // The shadow falls 2 points below the card.
    cardView->setShadow(5, QPointF(0, 2), QColor::fromRgbF(0.18f, 0.41f, 1.0f, 0.1f));

    QPointer<HomeItemView> item = m_items[card];
    cardView->setMouseDidEntered([item](VySelectView*) { if (item) item->showGif(); });
    cardView->setMouseDidExited([item](VySelectView*) { if (item) item->showImage(); });
    QPointer<EntranceViewController> page = this;
    // selectItem() counts cards from 1, the loops and arrays from 0.
    cardView->setViewDidSelected([page, card](VySelectView*, bool) {
        if (page)
            page->selectItem(card + 1);
    });
}

void EntranceViewController::selectItem(int card)
{
    // A click counts only while the cards are the page on show, so a late one cannot open a second
    // page over the first.
    if (card < 1 || card > 3 || !m_view || !contentBoxShows(m_entranceView))
        return;
    // A copy is needed: the action may replace its own entry in m_itemActions, as
    // startDownloadMoXing() does, and would otherwise destroy the function while it is still
    // running.
    const std::function<void()> action = m_itemActions[card - 1];
    if (!action)
        return;
    // The rest of this click (the second press of a double click) must not reach whatever
    // the action puts under the pointer.
    m_clickGuard->arm();
    action();
}

bool EntranceViewController::packageInstalled() const
{
    return isPhotoPage() ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
}

bool EntranceViewController::currentFunctionIsPhoto()
{
    // Goes by the application's current function, where 0 is video, and not by this page's
    // m_fileType. The two can differ, which is why updateRepairView() compares them.
    return NavigationItemView::currentFunction() != 0;
}

void EntranceViewController::setAIItemsProgress(qint64 progress)
{
    // Only the middle card follows the download; the fix card needs no package and the colorize
    // card is marked unavailable.
    m_items[1]->setProgress(progress);
}

// ---- content box ----------------------------------------------------------------------------

void EntranceViewController::showInContentBox(QWidget* page)
{
    if (!page)
        return;
    // Adding a page makes it a child of the content box, so it is added once and later calls only
    // switch to it.
    if (m_contentBox->indexOf(page) < 0)
        m_contentBox->addWidget(page);
    m_contentBox->setCurrentWidget(page);
}

bool EntranceViewController::contentBoxShows(const QWidget* page) const
{
    // Also false before the view is loaded and for a null page, so callers need no check of their
    // own.
    return page && m_contentBox && m_contentBox->currentWidget() == page;
}

void EntranceViewController::flushBackButtonStr()
{
    if (!m_view)
        return;
    const bool photo = m_fileType != 0;
    const QWidget* shown = m_contentBox->currentWidget();
    const char* title = nullptr;
    // The title is found by comparing the widget on show with each page. isViewLoaded() is asked
    // before view(), so that a page not yet loaded is not touched just for the comparison. When
    // the cards are on show nothing matches and the old text stays on a button that is hidden
    // there.
    if (shown && shown == m_addFileViewController.data())
        title = photo ? "Fix Photo Errors" : "Fix Video Errors";
    else if (shown && m_enhanceViewController && m_enhanceViewController->isViewLoaded()
             && shown == m_enhanceViewController->view())
        title = photo ? "Enhance Photo Quality" : "Enhance Video Quality";
    else if (shown && m_colorizerViewController && m_colorizerViewController->isViewLoaded()
             && shown == m_colorizerViewController->view())
        title = photo ? "Colorize Photos" : "Colorize Videos";
    if (title)
        m_backBtn->setText(localizedString(title));
}

bool EntranceViewController::refuseWhileBusy()
{
    // True means the alert is up and the caller must return at once. Callers ask before they
    // replace a page or change the page type, so a refusal leaves everything as it was.
    if (!Utilities::isFixing() && !Utilities::isEnhancing())
        return false;
    AlertWindowController::alertWithMiddleMessage(
        localizedString("Other repair tasks are currently in progress. Please wait for them to finish before continuing."),
        localizedString("OK"), QString(), 0)
        ->beginSheetCompletionHandler(nullptr);
    return true;
}

void EntranceViewController::setMediumPageType(int type)
{
    // Type 0 is repair, 1 enhancement and 2 colorization. Photos and videos each have their own
    // value in Utilities, and goBack() decides by that value, not by m_pageType, which it has
    // reset by then.
    if (isPhotoPage())
        Utilities::setImagePageType(type);
    else
        Utilities::setVideoPageType(type);
    m_pageType = type;
}

void EntranceViewController::fixEnter()
{
    view();
    // The repair page made earlier is shown as it is, unlike the AI pages, which are built anew on
    // each entry. goBack() is where it gets replaced.
    showInContentBox(m_addFileViewController);
    flushBackButtonStr();
    RepairFileManager::defaultManager().setIsFixFunction(true);
    m_backBtn->show();
    // The back button reads the page type to tell a repair page from an AI page.
    setMediumPageType(0);
    GABuriedManager::defaultManager().functionSelectedGA(currentFunctionIsPhoto() ? 1 : 0);
}

void EntranceViewController::enhanceEnter()
{
    view();
    if (refuseWhileBusy())
        return;
    initEnhanceImageView();
    tellDelegateShowDataView();
    setMediumPageType(1);
    // The reported numbers for video and photo are 0 and 1 for fixing, 2 and 4 for enhancing, 3
    // and 5 for colorizing.
    GABuriedManager::defaultManager().functionSelectedGA(isPhotoPage() ? 4 : 2);
}

void EntranceViewController::colorizerEnter()
{
    view();
    if (refuseWhileBusy())
        return;
    initColorImageView();
    tellDelegateShowDataView();
    setMediumPageType(2);
    GABuriedManager::defaultManager().functionSelectedGA(isPhotoPage() ? 5 : 3);
}

void EntranceViewController::initEnhanceImageView()
{
    installAIPage(m_enhanceViewController, isPhotoPage() ? PhotoEnhance : VideoEnhance);
}

void EntranceViewController::initColorImageView()
{
    installAIPage(m_colorizerViewController, isPhotoPage() ? PhotoColor : VideoColor);
}

void EntranceViewController::installAIPage(QPointer<EnhanceFileViewController>& slot, quint64 kind)
{
    // Kept aside because the slot is a reference to the member and is overwritten below.
    EnhanceFileViewController* old = slot;
    auto* fresh = new EnhanceFileViewController(this);
    fresh->setFileType(kind);
    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.setFileType(RepairFileType(kind));
    if (isPhotoPage())
        engine.setIsFixFunction(false);
    fresh->setDelegate(m_delegate);
    // The slot must hold the new page before flushBackButtonStr() runs, since the title is found
    // by comparing the shown widget with the one in the slot.
    slot = fresh;
    showInContentBox(fresh->view());
    // The old page leaves only after the new one is on show, so the content box never falls back
    // to some other page in between. deleteLater() lets code of the old page that is still on the
    // call stack finish first.
    if (old) {
        if (old->isViewLoaded())
            m_contentBox->removeWidget(old->view());
        old->deleteLater();
    }
    m_backBtn->show();
    flushBackButtonStr();
}

void EntranceViewController::tellDelegateShowDataView()
{
    // Does nothing when the delegate is gone or does not implement this interface.
    if (auto* delegate = dynamic_cast<EntranceViewControllerDelegate*>(m_delegate.data()))
        delegate->isShowDataView(true);
}

void EntranceViewController::refresh()
{
    if (m_enhanceViewController)
        m_enhanceViewController->refresh();
    if (m_colorizerViewController)
        m_colorizerViewController->refresh();
}

// ---- back -------------------------------------------------------------------------------------

void EntranceViewController::backBtnAction()
{
    view();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    const bool photo = currentFunctionIsPhoto();
    // Files still waiting and files already repaired both count as progress to lose. With both
    // lists empty for the current medium the page goes back without asking.
    const bool held = photo ? (!engine.repairImageModels().isEmpty() || !engine.repairedImageModels().isEmpty())
                            : (!engine.repairVideoModels().isEmpty() || !engine.repairedVideoModels().isEmpty());
    if (!held) {
        goBack(false);
        return;
    }
    QPointer<EntranceViewController> page = this;
    AlertWindowController::alertWithMessage(
        localizedString("Are you sure you want to return to the homepage? Your current progress will not be saved."),
        localizedString("OK"), localizedString("Cancel"), 4)
        ->beginSheetCompletionHandler([page](qint64 response) {
            // Response 1 is the first button, OK here. Any other answer leaves the page as it is.
            if (page && response == 1)
                page->goBack(true);
        });
}

void EntranceViewController::goBack(bool confirmed)
{
    // The cards come up first, so updateRepairView() later removes a repair page that is no longer
    // on show.
    showInContentBox(m_entranceView);
    m_backBtn->hide();
    flushBackButtonStr();
    m_pageType = 0;
    const bool photo = currentFunctionIsPhoto();
    const qint64 mediumPageType = photo ? Utilities::imagePageType() : Utilities::videoPageType();
    // Anything but 0 means an AI page is being left. Its stop is announced only when the user
    // confirmed, which happens only if files were held; the repair page is instead stopped and
    // replaced by a new one.
    if (mediumPageType != 0) {
        if (confirmed)
            NotificationCenter::defaultCenter().post(kEnhancementStoppedNotification);
        RepairFileManager::defaultManager().removeOfType(photo ? PhotoRepair : VideoRepair);
    } else {
        updateRepairView();
    }
    deleteEnhancedFolder();
    if (photo)
        Utilities::setIsEnhancedFile(false);
}

void EntranceViewController::updateRepairView()
{
    // When the application has moved on to the other medium, this page's repair state is left
    // alone.
    if (m_fileType != NavigationItemView::currentFunction())
        return;
    AddFileViewController* old = m_addFileViewController;
    if (old)
        old->removeEndAll();
    // The stopped repair may still be finishing its step on the repair queue and file its
    // result; the lists are emptied behind it on that queue, so nothing it files survives.
    m_addFileViewController = makeRepairPage();
    // Removal from the content box does not delete the widget. deleteLater() does that once
    // control is back in the event loop.
    if (old) {
        if (m_contentBox && m_contentBox->indexOf(old) >= 0)
            m_contentBox->removeWidget(old);
        old->deleteLater();
    }
    const RepairFileType kind = RepairFileType(m_fileType);
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // The block captures the kind by value and reaches the engine through its singleton, so it can
    // run after this page is gone.
    engine.repairQueue().async([kind] { RepairFileManager::defaultManager().removeOfType(kind); });
}

void EntranceViewController::BackEnhanceImage()
{
    const quint64 current = NavigationItemView::currentFunction();
    // File types 1, 4 and 5 belong to photos and 0, 2 and 3 to videos. Every page observes this
    // notification, so the one whose medium is not current must ignore it: with current 1, a page
    // of type 4 goes on and one of type 2 returns.
    const bool matches = (current == 1 && (m_fileType == 1 || m_fileType == 4 || m_fileType == 5))
                         || (current == 0 && (m_fileType == 0 || m_fileType == 2 || m_fileType == 3));
    if (!matches || !m_view)
        return;
    deleteEnhancedFolder();
    initEnhanceImageView();
}

void EntranceViewController::BackColorImage()
{
    const quint64 current = NavigationItemView::currentFunction();
    // The same medium test as in BackEnhanceImage(); the two lists must stay alike.
    const bool matches = (current == 1 && (m_fileType == 1 || m_fileType == 4 || m_fileType == 5))
                         || (current == 0 && (m_fileType == 0 || m_fileType == 2 || m_fileType == 3));
    if (!matches || !m_view)
        return;
    deleteEnhancedFolder();
    initColorImageView();
}

void EntranceViewController::deleteEnhancedFolder()
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    const QString path = currentFunctionIsPhoto() ? engine.enhancedFolderImagepath() : engine.enhancedFolderVideopath();
    if (!path.isEmpty()) {
        removeItemNoFollow(path);
        // exists() follows links and is false for a link whose target is missing, so isSymLink()
        // is asked as well. Without it a leftover dangling link would be logged as removed.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            qWarning() << "enhanced results folder could not be removed:" << path;
        else
            qInfo() << "enhanced results folder removed:" << path;
    }
    // Runs even when there is no results folder path.
    ModelHttpHelper::removeMccache();
}

// ---- model download ---------------------------------------------------------------------------

void EntranceViewController::chooseDownload(qint32 index)
{
    // Kept for the reports sent later, when the download ends or is stopped: 4 for photo, 2 for
    // video.
    m_aGAClickStartDownloadIndex = index;
    startDownloadFlushView();
}

qint64 EntranceViewController::ciPanSizePhoto()
{
    // The result is what would be left on the disk after the download and may be negative: with
    // 300 free and 500 needed it is -200. If the video download file exists, the space for both
    // packages is subtracted instead.
    const qint64 free = Utilities::freeDiskSpaceForPath(ModelHttpHelper::dataPath());
    return free - (ModelHttpHelper::videoDownloadFileIsExists() ? kBothPackagesSpace : kPhotoPackageSpace);
}

qint64 EntranceViewController::ciPanSizeVideo()
{
    const qint64 free = Utilities::freeDiskSpaceForPath(ModelHttpHelper::dataPath());
    return free - (ModelHttpHelper::photoDownloadFileIsExists() ? kBothPackagesSpace : kVideoPackageSpace);
}

void EntranceViewController::startDownloadFlushView()
{
    view();
    // The package may have arrived since the card was drawn. Refilling the cards then gives the
    // middle one its enhance action again, and nothing is downloaded.
    if (packageInstalled()) {
        if (isPhotoPage())
            photoHomeItemInit();
        else
            VideoHomeItemInit();
        return;
    }
    const qint64 left = isPhotoPage() ? ciPanSizePhoto() : ciPanSizeVideo();
    if (left < kReserveSpace) {
        // kReserveSpace has to stay free beyond the package itself, so the amount asked for is the
        // gap up to it: with a reserve of 100 and -200 left, 300 more is needed. The test above
        // keeps the difference positive, so the cast to unsigned cannot wrap.
        const QString shortfall = Utilities::fileSizeStringFromBytes(quint64(kReserveSpace - left));
        QString message;
        // The Korean sentence has one placeholder, the amount. The other text has two, filled in
        // order with the amount and the volume name.
        if (koreanInterface()) {
            message = fillPlaceholders(QStringLiteral("필요한 도구 키트를 다운로드하려면 %@ 의 사용 가능한 디스크 공간이 필요합니다. "
                                                      "디스크에 충분한 저장공간을 확보한 후 다시 시도하십시오."),
                                       {shortfall});
        } else {
            message = fillPlaceholders(
                localizedString("An additional %@ of free disk space is needed to download the required components. "
                                "Please free up enough space on %@ drive and try again."),
                {shortfall, Utilities::volumeNameForPath(ModelHttpHelper::dataPath())});
        }
        AlertWindowController::alertWithMiddleMessage(message, localizedString("OK"), QString(), 6)
            ->beginSheetCompletionHandler(nullptr);
        return;
    }
    startDownloadMoXing();
}

void EntranceViewController::startDownloadMoXing()
{
    GABuriedManager::defaultManager().setAIModelStartDownloadTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    // Cleared before the download starts, or a stop left over from an earlier attempt would
    // suspend the new downloader as soon as it arrives.
    m_suspendOnArrival = false;
    // The listener is passed weakly, so a task still waiting in the queue does not keep it alive
    // after the page is destroyed. The medium is read here too, so the block never touches the
    // page.
    const std::weak_ptr<GeneralProgress> listener = m_listener;
    const bool photo = isPhotoPage();
    DispatchQueue::global().async([listener, photo] {
        if (photo)
            ModelHttpHelper::downloadMds_photo_mac(listener);
        else
            ModelHttpHelper::downloadMds_video_mac(listener);
    });
    setAIItemsProgress(0);
    QPointer<EntranceViewController> page = this;
    const auto ask = [page] { if (page) page->stopDownloadMessage(); };
    // While the download runs, a click on the middle card asks whether to stop it instead of
    // starting another.
    m_itemActions[1] = ask;
}

void EntranceViewController::stopDownloadMessage()
{
    QPointer<EntranceViewController> page = this;
    AlertWindowController::alertWithMessage(localizedString("Are you sure you want to cancel the download?"),
                                            localizedString("Cancel"), localizedString("Stop"), 5)
        ->beginSheetCompletionHandler([page](qint64 response) {
            // The first button is Cancel here, so 1 keeps the download running and any other
            // answer stops it.
            if (!page || response == 1)
                return;
            page->suspendDownload();
            page->stopDownloadFlushView();
            GABuriedManager::defaultManager().AIModelDownloadGA(page->m_aGAClickStartDownloadIndex, 1, kStopErrorCode);
        });
}

void EntranceViewController::suspendDownload()
{
    // The downloader is handed over by a later callback. If the stop comes before it, the wish is
    // noted and downloadObj() carries it out on arrival.
    if (m_downloadObj)
        m_downloadObj->suspend();
    else
        m_suspendOnArrival = true;
    // A package still marked as downloading would make the next start only attach a listener
    // to a download that no longer runs.
    if (isPhotoPage())
        ModelHttpHelper::setIsDownloadingPhotoModel(false);
    else
        ModelHttpHelper::setIsDownloadingVideoModel(false);
}

void EntranceViewController::stopDownloadFlushView()
{
    setAIItemsProgress(-1);
    QPointer<EntranceViewController> page = this;
    const bool photo = isPhotoPage();
    // The action needs no check for an installed package, because startDownloadFlushView() makes
    // one on every click.
    m_itemActions[1] = [page, photo] { if (page) page->chooseDownload(photo ? 4 : 2); };
}

bool EntranceViewController::progress(bool end, qint64 code, qint64 percent, quint64 type)
{
    Q_UNUSED(type);
    // Without a loaded view there are no cards to update, and the call is dropped, its end report
    // included.
    if (!m_view)
        return true;
    setAIItemsProgress(percent);
    if (!end)
        return true;
    // The download is over, so a stop still waiting for its downloader has nothing left to act on.
    m_suspendOnArrival = false;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    // The second argument of the report is the outcome: 0 for success, 1 for a stop by the user, 2
    // for a failure and 3 for a failed unpacking.
    if (code == 0) {
        ga.AIModelDownloadGA(m_aGAClickStartDownloadIndex, 0, 0);
        flushDownloadButtonAction();
    } else {
        ga.AIModelDownloadGA(m_aGAClickStartDownloadIndex, code == kUnpackErrorCode ? 3 : 2, code);
        reStartDownloadMessage();
    }
    return true;
}

void EntranceViewController::downloadObj(const std::shared_ptr<QObject>& object)
{
    // A null pointer or an object of another type gives null here and is ignored.
    auto downloader = std::dynamic_pointer_cast<VyFileDownloader>(object);
    if (!downloader)
        return;
    m_downloadObj = downloader;
    // The user stopped the download before this object existed. The flag is cleared first, so it
    // works for one downloader only.
    if (m_suspendOnArrival) {
        m_suspendOnArrival = false;
        downloader->suspend();
    }
}

void EntranceViewController::downloadObjPhoto(const std::shared_ptr<QObject>& object)
{
    downloadObj(object);
}

void EntranceViewController::flushDownloadButtonAction()
{
    // Asked anew instead of inferred from the result code: if the package is not found, the middle
    // card goes back to offering the download.
    const bool installed = packageInstalled();
    // The cards follow what is on disk, whatever percentage the last call carried.
    setAIItemsProgress(installed ? 100 : -1);
    QPointer<EntranceViewController> page = this;
    const bool photo = isPhotoPage();
    if (installed) {
        m_itemActions[1] = [page] { if (page) page->enhanceEnter(); };
    } else {
        m_itemActions[1] = [page, photo] { if (page) page->chooseDownload(photo ? 4 : 2); };
    }
}

void EntranceViewController::reStartDownloadMessage()
{
    // Comes before the check for an open alert, so the card can be used to try again even when no
    // new alert is shown.
    stopDownloadFlushView();
    QPointer<AlertWindowController>& slot = failureAlertSlot();
    // Repeated failures share one alert; while it is open, further ones add nothing.
    if (slot)
        return;
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString("Download failed due to a network error. Please check your network connection and try again."),
        localizedString("OK"), QString(), 6);
    // The reference leads to the static slot, so this also records the alert for
    // openFailureAlert() and for other pages.
    slot = alert;
    // Emptied on closing, so the next failure shows an alert again. The handler captures nothing
    // and does not depend on the page still being there.
    alert->beginSheetCompletionHandler([](qint64) { failureAlertSlot() = nullptr; });
}

AlertWindowController* EntranceViewController::openFailureAlert()
{
    // Null when no failure alert is open.
    return failureAlertSlot();
}

void EntranceViewController::showMessageVersionLow()
{
    AlertWindowController::alertWithMiddleMessage(
        localizedString("The function is not supported on the current operating system."), localizedString("OK"),
        QString(), 0)
        ->beginSheetCompletionHandler(nullptr);
}
