// The sheet stack of Utilities: windows, so it lives with the user interface. Loading it installs
// the file panels as the answer to the lower layers' requests.
#include "Utilities/Utilities.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "Utilities/SheetPanels.h"

namespace {

QPointer<QWidget> s_mainWindow;
QPointer<QWidget> s_currentSheet;

// Installed when the user interface's library is loaded (or linked in), before any window exists.
[[maybe_unused]] const bool s_panelsInstalled = [] {
    UserInterfaceRequests::setShared(&SheetPanels::shared());
    return true;
}();

} // namespace

QWidget* Utilities::mainWindow() { return s_mainWindow; }
void Utilities::setMainWindow(QWidget* window) { s_mainWindow = window; }
QWidget* Utilities::currentSheet() { return s_currentSheet; }
void Utilities::setCurrentSheet(QWidget* sheet) { s_currentSheet = sheet; }

void Utilities::beginSheet(QDialog* sheet, std::function<void(int)> completion)
{
    if (!sheet)
        return;
    QWidget* parent = s_currentSheet ? s_currentSheet.data() : s_mainWindow.data();
    if (parent && sheet->parentWidget() != parent)
        sheet->setParent(parent, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    if (completion) {
        QObject::connect(sheet, &QDialog::finished, sheet,
                         [completion = std::move(completion)](int result) { completion(result); },
                         Qt::SingleShotConnection);
    }
    sheet->open();
    s_currentSheet = sheet;
    sheet->activateWindow();
}

