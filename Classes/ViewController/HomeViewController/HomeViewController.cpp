/*
 * Hosts the whole main window content: a sidebar with one of three home pages beside it, or an
 * add-file page for the tool that was opened. Pages enter through addPage, which tags them with a
 * placement that layoutPages turns into a frame on each resize. Opening a tool builds a new
 * add-file page and arms an application-wide filter that swallows the rest of the opening click.
 * Going home stops the running work, clears the file lists first on the repair queue and then on
 * the main queue, and keeps an input blocker on top until that has finished.
 */
#include "ViewController/HomeViewController/HomeViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/ModelHttpHelper.h"
#include "Model/RepairedFileModel.h"
#include "NotificationCenter.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "ViewController/RepairEntryViewController/RepairEntryViewController.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

namespace {

constexpr int kSidebarWidth = 240;
constexpr int kTitleBarHeight = 40;
constexpr double kBackgroundCornerRadius = 12;

// The container's background picture: "home_background" stretched over the whole container
// (both axes independently), with rounded corners. Resolved at paint time, so it follows the
// appearance.
class BackgroundImageView : public QWidget
{
public:
    explicit BackgroundImageView(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("mainBackgroundImg"));
        // The picture is decoration, so clicks on it must fall through to the container.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage image = imageNamed(QStringLiteral("home_background"));
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kBackgroundCornerRadius, kBackgroundCornerRadius);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), image);
    }
};

// Lies over the whole container while going home has not finished: every pointer, wheel and key
// event stops here, and the pointer shows the wait cursor. It paints nothing, so nothing below
// looks disabled.
class InputBlocker : public QWidget
{
public:
    explicit InputBlocker(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("homeInputBlocker"));
        setCursor(Qt::WaitCursor);
        // The blocker must be able to take keyboard focus, since key events go to the focused
        // widget and not to the topmost one.
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        // Hidden explicitly, so that it does not appear together with the container when that is
        // first shown.
        hide();
    }

protected:
    // Accepting an event and returning true also keeps it from travelling on to the parent widget.
    // Other types, such as paint and resize, get the normal handling.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Accepting this tells Qt to deliver the key as an ordinary press instead of triggering a
        // shortcut, and that press then stops here as well.
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

// Decides which home page to return to. The range test relies on the AI functions having
// consecutive values from VideoEnhance to PhotoColor. An AI page can also be open under a repair
// function, and then that medium's page type, 1 or 2, tells it apart.
bool isAIToolBeingLeft()
{
    const quint64 function = NavigationItemView::currentFunction();
    if (function >= VideoEnhance && function <= PhotoColor)
        return true;
    if (function == VideoRepair)
        return Utilities::videoPageType() == 1 || Utilities::videoPageType() == 2;
    if (function == PhotoRepair)
        return Utilities::imagePageType() == 1 || Utilities::imagePageType() == 2;
    return false;
}

} // namespace

HomeViewController::HomeViewController(QWidget* parent)
    : QWidget(parent)
{
}

HomeViewController::~HomeViewController() = default;

AddFileViewController* HomeViewController::addFileViewController() const
{
    return m_addFileViewController;
}

AIEnhanceAddFileViewController* HomeViewController::AIAddFileViewController() const
{
    return m_AIAddFileViewController;
}

QWidget* HomeViewController::view()
{
    if (!m_viewLoaded) {
        // Set before loading, so a call to view() made during viewDidLoad returns at once instead
        // of building everything twice.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void HomeViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("HomeViewController"));
    // The blocks below hold this guarded pointer, so one that runs after the container is gone
    // does nothing.
    QPointer<HomeViewController> self = this;

    m_navigationViewController = new NavigationViewController(this);
    m_navigationViewController->setDelegate(this);
    // Each page view is built now but stays hidden until addPage gives it a frame and shows it.
    m_navigationViewController->view()->hide();

    m_entryViewController = new RepairEntryViewController(this);
    m_entryViewController->setEntryFunctionBlock([self](quint64 kind) {
        if (self)
            self->entryRepairFile(kind);
    });
    m_entryViewController->view()->hide();

    m_mainBackgroundImg = new BackgroundImageView(this);
    // Created after other children, so it has to be moved to the bottom of the stacking order.
    m_mainBackgroundImg->lower();

    m_aiEnhancerViewController = new AiEnhancerViewController(this);
    m_aiEnhancerViewController->setEntryAIFunctionBlock([self](quint64 kind) {
        if (self)
            self->entryAiEnhancerFile(kind);
    });
    m_aiEnhancerViewController->view()->hide();

    m_repairRecordViewController = new RepairRecordViewController(this);
    m_repairRecordViewController->setRepairFunctionBlock([self](RepairFileType kind) {
        if (self)
            self->entryRepairFile(kind);
    });
    m_repairRecordViewController->view()->hide();

    m_inputBlocker = new InputBlocker(this);

    // Every event of the application passes here first: the rest of a click that opened a tool
    // must be stopped before it reaches whatever now lies under the pointer.
    qApp->installEventFilter(this);

    showHomeView();

    // The last argument is the type number, matching the cases in navigationItemSelected: 0
    // repair, 1 AI, 2 history.
    m_navigationViewController->addNavigation(localizedString("File Repair Home"), QStringLiteral("filerepair"), 0);
    m_navigationViewController->addNavigation(localizedString("AI Enhancer"), QStringLiteral("AiEnhancer"), 1);
    m_navigationViewController->addNavigation(localizedString("Repair History"), QStringLiteral("repairHistory"), 2);
    m_navigationViewController->updateNavigationLayout();
    layoutPages();
}

// Adopts, places, shows and raises a page; a null page is ignored. It can be called again for a
// page already here, which then just gets its new placement and comes to the front.
void HomeViewController::addPage(QWidget* page, Placement placement)
{
    if (!page)
        return;
    // Skipped for a page that is already a child, because setParent hides a widget. The show()
    // below makes a newly adopted page visible again.
    if (page->parentWidget() != this)
        page->setParent(this);
    // Stored before the layout pass, which reads it, so the page has its final frame before it is
    // shown.
    page->setProperty("homePlacement", int(placement));
    layoutPages();
    page->show();
    page->raise();
    // The raise above would put the page over an active blocker. isHidden is asked rather than
    // isVisible, which would also be false while the container itself is not on screen.
    if (m_inputBlocker && !m_inputBlocker->isHidden())
        m_inputBlocker->raise();
}

// Frames hidden pages as well as visible ones. In a container of 1000 x 700 the sidebar gets 0, 0,
// 240, 700, a page beside it 240, 0, 760, 700, and an add-file page 0, 40, 1000, 660.
void HomeViewController::layoutPages()
{
    const QRect all = rect();
    if (m_mainBackgroundImg)
        m_mainBackgroundImg->setGeometry(all);
    if (m_inputBlocker)
        m_inputBlocker->setGeometry(all);
    for (QObject* child : children()) {
        auto* page = qobject_cast<QWidget*>(child);
        if (!page)
            continue;
        const QVariant placement = page->property("homePlacement");
        // Children without a placement, such as the background and the blocker, are not pages and
        // were sized above.
        if (!placement.isValid())
            continue;
        switch (Placement(placement.toInt())) {
        case Placement::Sidebar:
            page->setGeometry(0, 0, kSidebarWidth, all.height());
            break;
        case Placement::SidebarPage:
            // Clamped at 0, since a container narrower than the sidebar would otherwise give a
            // negative width.
            page->setGeometry(kSidebarWidth, 0, qMax(0, all.width() - kSidebarWidth), all.height());
            break;
        case Placement::AddFilePage:
            page->setGeometry(0, kTitleBarHeight, all.width(), qMax(0, all.height() - kTitleBarHeight));
            break;
        }
    }
}

void HomeViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

// All three pages are hidden first, so an unknown type leaves the area beside the sidebar without
// a page. Needs viewDidLoad to have run, as the page pointers are not checked.
void HomeViewController::navigationItemSelected(quint64 type)
{
    m_entryViewController->view()->hide();
    m_aiEnhancerViewController->view()->hide();
    m_repairRecordViewController->view()->hide();
    switch (type) {
    case 0:
        NavigationItemView::setCurrentNavigationType(0);
        addPage(m_entryViewController->view(), Placement::SidebarPage);
        break;
    case 1:
        NavigationItemView::setCurrentNavigationType(1);
        addPage(m_aiEnhancerViewController->view(), Placement::SidebarPage);
        break;
    case 2:
        NavigationItemView::setCurrentNavigationType(2);
        // The records are fetched again at each selection, before the page is shown.
        m_repairRecordViewController->setAllItems(RepairFileManager::defaultManager().repairedRecordModels().snapshot());
        addPage(m_repairRecordViewController->view(), Placement::SidebarPage);
        GABuriedManager::defaultManager().repairHistoryClickGa();
        break;
    default:
        break;
    }
}

void HomeViewController::selectNavigationType(quint64 type)
{
    if (m_navigationViewController)
        m_navigationViewController->selectViewWithType(type);
}

// Leaving an AI tool leads to the AI page and anything else to the repair entry page. The choice
// reads the current function and page types, so call this before they are changed for another
// tool.
void HomeViewController::showHomeView()
{
    QWidget* page = isAIToolBeingLeft() ? m_aiEnhancerViewController->view() : m_entryViewController->view();
    addPage(page, Placement::SidebarPage);
    addPage(m_navigationViewController->view(), Placement::Sidebar);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(titleNameIsHidden, {{QStringLiteral("showName"), true}});
    center.post(titlebarColor, {{QStringLiteral("change"), false}});
}

void HomeViewController::entryRepairFile(RepairFileType kind)
{
    NavigationItemView::setCurrentFunction(kind);
    // Resets the page type of this medium only. Without it, an AI page visited earlier would make
    // isAIToolBeingLeft send the user to the wrong home page.
    if (kind == VideoRepair)
        Utilities::setVideoPageType(0);
    else if (kind == PhotoRepair)
        Utilities::setImagePageType(0);
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});

    m_navigationViewController->view()->hide();
    m_entryViewController->view()->hide();
    m_repairRecordViewController->view()->hide();

    // A new page is made for each entry, so no files carry over from the last one. Its type and
    // delegate are set before view() is called.
    auto* page = new AddFileViewController(this);
    page->setObjectName(QStringLiteral("AddFileViewController"));
    page->setFileType(kind);
    page->setDelegate(this);
    // Deletion waits for the event loop, so code of the old page that may still be on the call
    // stack can finish. Pending clears from backToHome hold guarded pointers and skip it once it
    // is gone.
    if (m_addFileViewController)
        m_addFileViewController->deleteLater();
    m_addFileViewController = page;
    addPage(page->view(), Placement::AddFilePage);
    // Comes last, when the new page already lies under the pointer and could receive the remaining
    // events of the click.
    armClickSwallowing();
}

void HomeViewController::entryAiEnhancerFile(quint64 kind)
{
    m_navigationViewController->view()->hide();
    m_aiEnhancerViewController->view()->hide();

    auto* page = new AIEnhanceAddFileViewController(this);
    page->setFileType(kind);
    if (m_AIAddFileViewController)
        m_AIAddFileViewController->deleteLater();
    m_AIAddFileViewController = page;
    addPage(page->view(), Placement::AddFilePage);
    armClickSwallowing();
}

// The home pages appear at once, while emptying the lists goes on behind the input blocker.
void HomeViewController::backToHome()
{
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);

    // currentFunction still names the tool being left: the engine stops that kind's repair.
    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.stopRepair();

    // The lists are emptied after the repair step in flight. The pages to clear are the ones
    // current now: by the time the main queue gets there the user may have opened another tool,
    // whose page must keep its files, or the pages may be gone. Until then the container takes
    // no input, so no tool can import into lists that are about to be emptied.
    beginInputBlock();
    QPointer<AddFileViewController> repairPage = m_addFileViewController;
    QPointer<AIEnhanceAddFileViewController> aiPage = m_AIAddFileViewController;
    QPointer<HomeViewController> self = this;
    // Two hops are needed: the engine's list is emptied on the repair queue, behind any step
    // already running there, and the pages are widgets that may be touched only on the main
    // thread. The guarded pointers are merely copied on the repair queue and tested on the main
    // one.
    engine.repairQueue().async([repairPage, aiPage, self] {
        RepairFileManager::defaultManager().removeAll();
        DispatchQueue::main().async([repairPage, aiPage, self] {
            if (repairPage)
                repairPage->removeAll();
            if (aiPage)
                aiPage->removeAll();
            if (self)
                self->endInputBlock();
        });
    });

    if (m_addFileViewController)
        m_addFileViewController->hide();
    // Runs while the current function still names the tool being left. Its addPage calls raise the
    // home pages and then the blocker above them.
    showHomeView();

    // The two media are tested separately, as both downloads may be running; each is given the
    // listener of the AI home page.
    if (ModelHttpHelper::isDownloadingPhotoModel())
        ModelHttpHelper::downloadMds_photo_mac(m_aiEnhancerViewController->downloadListener());
    if (ModelHttpHelper::isDownloadingVideoModel())
        ModelHttpHelper::downloadMds_video_mac(m_aiEnhancerViewController->downloadListener());
}

bool HomeViewController::isInputBlocked() const
{
    return m_pendingHomeSteps > 0;
}

// Counts the unfinished returns home, and only the first one shows the blocker. With two pending,
// the first endInputBlock takes the count from 2 to 1 and input stays blocked; the second reaches
// 0 and hides the blocker.
void HomeViewController::beginInputBlock()
{
    if (m_pendingHomeSteps++ > 0)
        return;
    m_inputBlocker->setGeometry(rect());
    m_inputBlocker->show();
    m_inputBlocker->raise();
    // Takes the keyboard away from whichever widget had it, so typed keys arrive at the blocker.
    m_inputBlocker->setFocus(Qt::OtherFocusReason);
}

void HomeViewController::endInputBlock()
{
    // The test for 0 comes first, so an unmatched call cannot take the count below zero.
    if (m_pendingHomeSteps == 0 || --m_pendingHomeSteps > 0)
        return;
    m_inputBlocker->hide();
}

bool HomeViewController::isSwallowingClickSequence() const
{
    return m_swallowing;
}

// Remembers the press that opened the tool, as last recorded by eventFilter, to compare later
// presses with it. The swallowing outlives the first release, because a second press of a double
// click may still follow.
void HomeViewController::armClickSwallowing()
{
    m_swallowing = true;
    m_swallowEndsWithRelease = false;
    m_armedPressTimestamp = m_lastPressTimestamp;
    m_armedPressPosition = m_lastPressPosition;
}

// Example with a double-click interval of 400 ms: a press at 1000 opens a tool, and its release at
// 1080 is stopped. A nearby press at 1200 is stopped too, and its release ends the swallowing. If
// the next press comes at 1900 instead, it ends the swallowing and goes through.
bool HomeViewController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Limits the filter to this container. isAncestorOf is false across window borders, so dialogs
    // keep their clicks even when they are children of this widget.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);

    if (type == QEvent::MouseButtonPress) {
        if (m_swallowing) {
            // The press that opened the tool, passed on to a parent of the view that took it.
            if (mouse->timestamp() == m_armedPressTimestamp)
                return true;
            // The second press of a double click: soon after, close by, as the platform counts it.
            const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            const QPointF moved = mouse->globalPosition() - m_armedPressPosition;
            const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
            // The first comparison protects the unsigned subtraction, which would wrap to a huge
            // number for an earlier timestamp. The distance adds both axes: 3 right and 2 down
            // count as 5.
            if (mouse->timestamp() >= m_armedPressTimestamp && mouse->timestamp() - m_armedPressTimestamp <= interval
                && moved.manhattanLength() <= distance) {
                m_swallowEndsWithRelease = true;
                return true;
            }
            // An independent press: the opening click is over, and this one is handled normally.
            m_swallowing = false;
        }
        // Recorded before the target widget sees the press, so a handler that opens a tool arms
        // with this very press. Swallowed presses are not recorded.
        m_lastPressTimestamp = mouse->timestamp();
        m_lastPressPosition = mouse->globalPosition();
        return false;
    }
    if (!m_swallowing)
        return false;
    if (type == QEvent::MouseButtonDblClick) {
        // The release that follows belongs to the double click and is the last event to stop.
        m_swallowEndsWithRelease = true;
        return true;
    }
    // A release: the end of the opening click, or of the double click's second press.
    if (m_swallowEndsWithRelease)
        m_swallowing = false;
    // The release that ends the swallowing is itself still stopped.
    return true;
}
