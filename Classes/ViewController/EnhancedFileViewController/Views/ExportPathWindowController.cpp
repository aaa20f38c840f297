/*
 * Runs the save-to pop-up: builds it on first use, fits its rows to whether a folder is stored,
 * and turns clicks into a result. The row clicks, a click elsewhere and the end of the folder
 * picker meet in finish(), which hides the pop-up and then calls the close block. m_selectPath
 * holds the folder between openings. A set m_picker means the picker is up, which stops both a
 * second picker and the handling of outside clicks.
 */
#include "ExportPathWindowController.h"

#include <unistd.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>

#include <CustomUI/JtEventMonitor/JtEventMonitor.h>
#include <CustomUI/View/ChildWindow/ChildWindow.h>
#include <Utilities/SheetPanels.h>
#include <Utilities/Localization.h>
#include <Utilities/QeLog.h>
#include <Utilities/Utilities.h>
#include <WindowController/AlertWindowController.h>
#include <ZuDizudor/VyTView.h>

#include "ExportPathItemView.h"

namespace {

// The total height is 32 + 30 + 32 = 94 with a folder and 32 + 0 + 32 = 64 without. windowHeight()
// in the header states these totals as plain numbers, so change them together.
constexpr int kWidth = 174;
constexpr int kRowHeight = 32;
constexpr int kMiddleRowHeight = 30;

// One check shared by all controllers, created on first use. Both rights are needed: a folder that
// can only be read fails.
ExportPathWindowController::AccessCheck& accessCheck()
{
    static ExportPathWindowController::AccessCheck check = [](const QString& path) {
        return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    };
    return check;
}

} // namespace

// An empty check puts the default one back.
void ExportPathWindowController::setAccessCheckForTesting(AccessCheck check)
{
    accessCheck() = check ? std::move(check) : [](const QString& path) {
        return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    };
}

ExportPathWindowController::ExportPathWindowController(QObject* parent) : QObject(parent) {}

QFileDialog* ExportPathWindowController::folderPicker() const
{
    return qobject_cast<QFileDialog*>(m_picker.data());
}

// The monitor's block uses this object, so it is stopped first. Deleting a null picker does
// nothing, so that needs no test.
ExportPathWindowController::~ExportPathWindowController()
{
    if (m_evenMonitor)
        m_evenMonitor->stop();
    delete m_picker.data();
}

QWidget* ExportPathWindowController::window()
{
    if (!m_childWindow)
        load();
    return m_childWindow->window();
}

// Does not load the pop-up: before the first window() call the answer is simply false.
bool ExportPathWindowController::isOpen() const
{
    return m_childWindow && m_childWindow->window()->isVisible();
}

void ExportPathWindowController::load()
{
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->resize(kWidth, 64);
    m_containView = new VyTView(content);
    m_containView->setCornerRadius(8);
    m_itemView1 = new ExportPathItemView(m_containView);
    m_itemView2 = new ExportPathItemView(m_containView);
    m_itemView3 = new ExportPathItemView(m_containView);
    // The same radius as the container's, so the first and last rows' fills follow its corners.
    m_itemView1->setTopHalfCornerRadius(8);
    m_itemView3->setBottomHalfCornerRadius(8);
    m_childWindow = new ChildWindow(content, this);

    // Started once here and stopped in the destructor, so it also runs while the pop-up is hidden;
    // that is why outsideClick() asks isOpen() first.
    m_evenMonitor = JtEventMonitor::initLocalMonitorWithMask(
        JtEventMonitor::LeftMouseDownMask, [this](QEvent* event) { outsideClick(event); }, this);
    m_evenMonitor->start();

    const QString source = localizedString("Source file location");
    m_itemView1->pathInfoText()->setText(source);
    m_itemView1->setToolTip(source);
    m_itemView2->pathInfoText()->clear();
    const QString other = localizedString("Other file path");
    m_itemView3->pathInfoText()->setText(other);
    m_itemView3->setToolTip(other);
    // Needs m_childWindow and the three rows to be set, as it returns early without the former and
    // lays out the latter.
    refreshPathRows();

    // Choosing the source location also forgets the stored folder, so the middle row is gone at
    // the next opening.
    m_itemView1->setMouseDown([this] {
        m_selectPath.reset();
        finish(std::nullopt);
    });
    m_itemView2->setMouseDown([this] { finish(m_selectPath); });
    m_itemView3->setMouseDown([this] { pickFolder(); });
}

// With a folder the rows start at 0, 32 and 62. Without one the middle row has height 0 and the
// last starts at 32.
void ExportPathWindowController::layoutRows()
{
    QWidget* content = m_childWindow->window();
    const int height = kRowHeight + m_layoutConst + kRowHeight;
    content->resize(kWidth, height);
    m_containView->setGeometry(0, 0, kWidth, height);
    m_itemView1->setGeometry(0, 0, kWidth, kRowHeight);
    m_itemView2->setGeometry(0, kRowHeight, kWidth, m_layoutConst);
    m_itemView3->setGeometry(0, kRowHeight + m_layoutConst, kWidth, kRowHeight);
}

// setSelectPath() only stores the folder, so a change made while the pop-up is open shows after a
// call of this. Before loading there is nothing to update, and load() calls it itself.
void ExportPathWindowController::refreshPathRows()
{
    if (!m_childWindow)
        return;
    m_itemView2->setVisible(m_selectPath.has_value());
    m_layoutConst = m_selectPath ? kMiddleRowHeight : 0;
    if (m_selectPath) {
        m_itemView2->pathInfoText()->setText(*m_selectPath);
        m_itemView2->setToolTip(*m_selectPath);
    }
    layoutRows();
}

void ExportPathWindowController::open(QWidget* parentWindow, const QPoint& globalTopLeft)
{
    // Called for its loading; the refresh then picks up a folder set since the last opening,
    // before the pop-up is shown.
    window();
    refreshPathRows();
    m_childWindow->attach(parentWindow, globalTopLeft);
}

void ExportPathWindowController::closeWindow()
{
    if (m_childWindow)
        m_childWindow->detach();
}

// Hides the pop-up before reporting. The path passed in may be m_selectPath itself, by reference,
// so a block that calls setSelectPath() should copy the path first if it still needs the old
// value.
void ExportPathWindowController::finish(const std::optional<QString>& path)
{
    closeWindow();
    if (m_windowCloseBlock)
        m_windowCloseBlock(path);
}

void ExportPathWindowController::outsideClick(QEvent* event)
{
    // Only an open pop-up closes; the picker's own clicks are not "elsewhere".
    if (!isOpen() || m_picker)
        return;
    // The cast relies on the monitor's mask, which asks for left presses only.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    // A press on the path box is left to the box itself.
    if (m_retainView && m_retainView->rect().contains(m_retainView->mapFromGlobal(global)))
        return;
    // A press inside the pop-up belongs to its rows, which report through their own blocks.
    if (m_childWindow->window()->frameGeometry().contains(global))
        return;
    finish(m_selectPath);
}

// The pop-up stays open behind the picker. Cancelling, or accepting a usable folder, ends in
// finish(); a refused folder brings an alert and leaves both the pop-up and the stored folder as
// they were.
void ExportPathWindowController::pickFolder()
{
    if (m_picker)
        return;
    QWidget* mainWindow = Utilities::mainWindow();
    // Read before the picker becomes the current sheet below, so that it can be put back after a
    // choice.
    QPointer<QWidget> parentSheet = Utilities::currentSheet() ? Utilities::currentSheet() : mainWindow;
    QFileDialog* panel = SheetPanels::folderPanel();
    m_picker = panel;
    QPointer<ExportPathWindowController> self(this);
    // The connection is tied to the panel and not to this controller, hence the check of self
    // before any member is used.
    connect(panel, &QDialog::finished, panel, [self, panel, parentSheet](int result) {
        if (!self)
            return;
        // Cleared before anything else, so outside clicks and the last row work again whichever
        // way the picker ended.
        self->m_picker = nullptr;
        if (result != QDialog::Accepted) {
            Utilities::setCurrentSheet(Utilities::mainWindow());
            self->finish(self->m_selectPath);
            return;
        }
        Utilities::setCurrentSheet(parentSheet);
        const QStringList chosen = panel->selectedFiles();
        const QString folder = chosen.isEmpty() ? QString() : chosen.first();
        const QFileInfo info(folder);
        // The access check comes last and is asked only about a path that exists.
        if (!folder.isEmpty() && info.exists() && accessCheck()(folder)) {
            QeLogInfo(QStringLiteral("auto-save folder chosen: %1").arg(folder));
            self->m_selectPath = folder;
            self->finish(folder);
            return;
        }
        // A folder that exists can only have failed the access check, so it gets the permissions
        // text; an empty or missing one gets the other.
        const char* message = !folder.isEmpty() && info.exists()
                                  ? "No read and write permissions on the disk. Please select another disk and try again."
                                  : "Unable to export the file to this path. Please select a valid export path.";
        AlertWindowController::alertWithMiddleMessage(localizedString(message), localizedString("OK"), QString(), 6)
            ->beginSheetCompletionHandler({});
    });
    panel->open();
    Utilities::setCurrentSheet(panel);
}
