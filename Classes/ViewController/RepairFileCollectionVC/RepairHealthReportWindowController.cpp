/*
 * Shows a report panel under an anchor view and closes it when the user turns elsewhere. setUp
 * joins the content view to a ChildWindow; showRelativeTo loads the content, sizes and places the
 * panel, attaches it to the anchor's window and then starts an application-wide event filter and a
 * notification observer. Height changes in the content come back through applyContentHeight, which
 * places a visible panel again. Closing runs through closeReport, which stops the monitoring,
 * detaches the panel and forgets the anchor, so the same object can be shown again.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "Interface/RepairReportIssueType.h"
#include "Model/FileViewModel.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"

namespace {
// Keeps order and duplicates, and drops codes that match no known issue.
QStringList knownIssueCodes(const QStringList& codes)
{
    QStringList out;
    for (const QString& code : codes) {
        if (RepairReportIssue::fromRawValue(code))
            out << code;
    }
    return out;
}
} // namespace

RepairHealthReportWindowController::RepairHealthReportWindowController(
    RepairFileType fileType, quint64 damagePercent, quint64 completePercent, bool repairSucceeded,
    const QStringList& issueCodeValues, const QImage& beforePreviewImage, const QImage& afterPreviewImage,
    const QString& fileExtension, bool shouldUseFeedbackExpert, const std::shared_ptr<FileViewModel>& previewFile)
    : RepairHealthReportWindowController(RepairHealthReport::make(fileType, damagePercent, completePercent, repairSucceeded,
                                                                  issueCodeValues, beforePreviewImage, afterPreviewImage,
                                                                  fileExtension, shouldUseFeedbackExpert, previewFile))
{
    m_fileType = fileType;
    m_damagePercent = damagePercent;
    m_completePercent = completePercent;
    m_repairSucceeded = repairSucceeded;
    // RepairHealthReport::make received the list unfiltered; only this stored copy is limited to
    // known codes.
    m_issueCodeValues = knownIssueCodes(issueCodeValues);
    m_fileExtension = fileExtension;
    m_previewFile = previewFile;
}

RepairHealthReportWindowController::RepairHealthReportWindowController(const RepairHealthReport& report)
{
    m_reportViewController = new RepairHealthReportViewController(report);
    setUp();
}

RepairHealthReportWindowController::RepairHealthReportWindowController()
    : RepairHealthReportWindowController(RepairHealthReport::placeholder())
{
}

RepairHealthReportWindowController::~RepairHealthReportWindowController()
{
    stopMonitoring();
    // The panel goes with its ChildWindow, which detaches it from the parent first.
}

void RepairHealthReportWindowController::setUp()
{
    QWidget* view = m_reportViewController;
    view->setObjectName(QStringLiteral("RepairHealthReportWindow"));
    view->setAttribute(Qt::WA_TranslucentBackground);
    m_panel = new ChildWindow(view, this);
    view->resize(panelWidth, panelHeight);

    // Each handler checks that the controller still exists: the view may outlive a callback's
    // effects for the rest of the current event.
    QPointer<RepairHealthReportWindowController> self(this);
    m_reportViewController->onSave = [self] {
        if (self)
            self->runAction(&RepairHealthReportWindowController::m_onSave);
    };
    m_reportViewController->onAdvancedRepair = [self] {
        if (self)
            self->runAction(&RepairHealthReportWindowController::m_onAdvancedRepair);
    };
    m_reportViewController->onFeedbackExpert = [self] {
        if (self)
            self->runAction(&RepairHealthReportWindowController::m_onFeedbackExpert);
    };
    m_reportViewController->onClose = [self] {
        if (self)
            self->closeReport();
    };
    m_reportViewController->onPreferredContentHeightChange = [self](double height) {
        if (self)
            self->applyContentHeight(height);
    };
    applyContentHeight(m_reportViewController->preferredContentHeight());
}

// The argument is a member pointer, so the callback is looked up at the click and may be set after
// setUp. The local copy stays alive even if the callback destroys this object.
void RepairHealthReportWindowController::runAction(std::function<void()> RepairHealthReportWindowController::*block)
{
    const std::function<void()> callback = this->*block;
    closeReport();
    // Nothing of this object is used after the callback, which may replace it.
    if (callback)
        callback();
}

QWidget* RepairHealthReportWindowController::window() const
{
    return m_panel ? m_panel->window() : nullptr;
}

bool RepairHealthReportWindowController::isVisible() const
{
    return window() && window()->isVisible();
}

void RepairHealthReportWindowController::applyContentHeight(double height)
{
    QWidget* panel = window();
    if (!panel)
        return;
    // A fraction is rounded up so that the content is not cut: 413.2 gives 414. As both heights
    // are then whole, the test below skips only equal ones.
    const int target = int(std::ceil(height));
    if (std::abs(panel->height() - target) <= 0.5)
        return;
    panel->resize(panelWidth, target);
    // A new height can move the top edge, which place limits by the bottom of the screen. Before
    // the first show there is no anchor, and the resize is enough.
    if (panel->isVisible() && m_anchorView && m_parentWindow)
        place();
}

void RepairHealthReportWindowController::showRelativeTo(QWidget* anchor)
{
    // A view that is its own window is in no window to hang from.
    if (!m_panel || !anchor || anchor->isWindow())
        return;
    // Loading measures the cards and may change the height, so it comes before sizing and placing.
    m_reportViewController->loadViewIfNeeded();
    applyContentHeight(m_reportViewController->preferredContentHeight());
    m_anchorView = anchor;
    QWidget* parent = anchor->window();
    // The panel leaves its old window before it hangs from another. closeReport clears
    // m_parentWindow, so a reopened panel takes this path too.
    if (m_parentWindow != parent) {
        m_panel->detach();
        m_parentWindow = parent;
    }
    QPointer<RepairHealthReportWindowController> self(this);
    // Gives the ChildWindow a way to ask for a fresh position. With no anchor left, the answer is
    // the panel's present position.
    m_panel->setPlacement([self]() -> QPoint {
        if (!self || !self->m_anchorView)
            return self && self->window() ? self->window()->pos() : QPoint();
        self->place();
        return self->window()->pos();
    });
    // Comes before attach, which takes the panel's position as an argument.
    place();
    m_panel->attach(parent, window()->pos());

    // Without this, a second call while the report is open would overwrite the observer's id, and
    // the first observer could no longer be removed.
    stopMonitoring();
    qApp->installEventFilter(this);
    m_monitoring = true;
    m_resignObserver = NotificationCenter::defaultCenter().addObserver(QLatin1String(resignActiveNotification),
                                                                        [self](const QString&, const QVariantMap&, const void*) {
                                                                            if (self)
                                                                                self->closeReport();
                                                                        });
}

void RepairHealthReportWindowController::place()
{
    QWidget* panel = window();
    if (!panel || !m_anchorView)
        return;
    // Global top-left coordinates, y down.
    const QRectF anchor(QPointF(m_anchorView->mapToGlobal(QPoint(0, 0))), QSizeF(m_anchorView->size()));
    const double w = panel->width();
    const double h = panel->height();
    // Puts the point preferredArrowTipX of the panel under the anchor's centre, unless the screen
    // limits below move it.
    double x = anchor.center().x() - preferredArrowTipX;
    double top = anchor.bottom();
    QScreen* screen = m_anchorView->screen() ? m_anchorView->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRectF visible(screen->availableGeometry());
        // On a screen from 0 to 1440 a panel of 544 goes no further right than 888, which leaves
        // 8. If the panel is too wide for the screen, the left margin wins.
        x = std::max(visible.left() + 8, std::min(x, visible.right() - w - 8));
        // The usual place is 5 below the anchor. Near the bottom the panel moves up and may cover
        // the anchor: with the anchor ending at 700, the screen at 800 and a height of 410, the
        // top is 382.
        top = std::min(std::max(anchor.bottom(), visible.top() + 8) + 5, visible.bottom() - 8 - h);
    }
    panel->move(QPoint(int(std::lround(x)), int(std::lround(top))));
    // Uses the rounded x the panel was moved to, so the arrow follows the shift. For a panel
    // stopped at 888 and an anchor centred at 1400 the tip is 512; the limits keep it 12 inside
    // both ends.
    const double tip = std::min(w - 12, std::max(12.0, anchor.center().x() - std::lround(x)));
    m_reportViewController->updateArrowTipX(tip);
}

bool RepairHealthReportWindowController::isShownRelativeTo(const QWidget* anchor) const
{
    return anchor && isVisible() && m_anchorView && m_anchorView == anchor;
}

void RepairHealthReportWindowController::stopMonitoring()
{
    // The flag and the id, where 0 means no observer, make repeated calls harmless; show, close
    // and the destructor all rely on that.
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    if (m_resignObserver) {
        NotificationCenter::defaultCenter().removeObserver(m_resignObserver);
        m_resignObserver = 0;
    }
}

void RepairHealthReportWindowController::closeReport()
{
    stopMonitoring();
    if (m_panel)
        m_panel->detach();
    m_parentWindow.clear();
    m_anchorView.clear();
}

bool RepairHealthReportWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows an event, while false lets it go on to its target.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress)
        return QObject::eventFilter(watched, event);
    // Every event reaches the filter once for its window and once for each widget it is sent
    // to; only the widget deliveries are looked at.
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Accepting the override keeps every shortcut off Esc; the press then closes.
            event->accept();
            if (type == QEvent::KeyPress)
                closeReport();
            return true;
        }
        // Other keys are judged by their KeyPress, not by the override sent ahead of it.
        if (type == QEvent::ShortcutOverride)
            return false;
    } else {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
    }
    QWidget* panel = window();
    // Apart from Esc, input inside the panel does not close it here.
    if (panel && widget->window() == panel)
        return false;
    if (type == QEvent::MouseButtonPress && m_anchorView && widget->window() == m_anchorView->window()) {
        // A click on the anchor leaves the report open, so the anchor's own handler still finds it
        // shown when it asks isShownRelativeTo.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (m_anchorView->rect().contains(m_anchorView->mapFromGlobal(global)))
            return false;
    }
    // What gets this far is a key or a left or right click outside the panel; it closes the report
    // and still does its normal work.
    closeReport();
    return false;
}
