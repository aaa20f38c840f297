/*
 * Shows file and folder choosers as window-modal dialogs and hands the choice to a callback. A
 * call returns as soon as the dialog is open; the answer comes later, through the dialog's
 * finished signal. The panel is registered as the current sheet right after it opens, and the
 * finished handler puts the earlier window back before it runs the callback.
 */
#include "Utilities/SheetPanels.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "Utilities/Utilities.h"

SheetPanels& SheetPanels::shared()
{
    static SheetPanels panels;
    return panels;
}

void SheetPanels::chooseFiles(bool multiple, const QString& nameFilter, FilesChosen chosen)
{
    QWidget* window = Utilities::mainWindow();
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Our own dialog: a window-modal sheet that tests can find on the sheet stack and answer.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setOption(QFileDialog::HideNameFilterDetails, true);
    panel->setNameFilter(nameFilter);
    panel->setWindowModality(Qt::WindowModal);

    QPointer<QWidget> parent = window;
    // The panel is also the context object, so the handler goes away with it. WA_DeleteOnClose
    // deletes through the event loop, which keeps the panel valid while the handler reads the
    // selection.
    QObject::connect(panel, &QDialog::finished, panel, [panel, parent, chosen = std::move(chosen)](int result) {
        // Done before the callback: if that opens another sheet, its registration must come last
        // and stay.
        Utilities::setCurrentSheet(parent);
        if (result != QDialog::Accepted)
            return;
        if (chosen)
            chosen(panel->selectedFiles());
    });
    panel->open();
    Utilities::setCurrentSheet(panel);
}

// The caller has to connect its handlers, open the panel and register it with
// Utilities::setCurrentSheet, as chooseFolder does.
QFileDialog* SheetPanels::folderPanel(const QString& objectName)
{
    auto* panel = new QFileDialog(Utilities::mainWindow());
    if (!objectName.isEmpty())
        panel->setObjectName(objectName);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Our own dialog: a window-modal sheet that tests can find on the sheet stack and answer.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowModality(Qt::WindowModal);
    return panel;
}

void SheetPanels::chooseFolder(const QString& objectName, FolderChosen chosen, QWidget* sheetAfterwards)
{
    QFileDialog* panel = folderPanel(objectName);
    QPointer<QWidget> parent = panel->parentWidget();
    // Held weakly, since this sheet may be destroyed while the panel is open; the pointer then
    // reads null.
    QPointer<QWidget> after = sheetAfterwards;
    QObject::connect(panel, &QDialog::finished, panel, [panel, parent, after, chosen = std::move(chosen)](int result) {
        Utilities::setCurrentSheet(parent ? parent.data() : after.data());
        if (result != QDialog::Accepted)
            return;
        const QStringList folders = panel->selectedFiles();
        if (folders.isEmpty() || folders.constFirst().isEmpty() || !chosen)
            return;
        chosen(folders.constFirst());
    });
    panel->open();
    Utilities::setCurrentSheet(panel);
}

QScreen* SheetPanels::mainWindowScreen()
{
    const QWidget* window = Utilities::mainWindow();
    return window ? window->screen() : nullptr;
}

QImage SheetPanels::fileIcon(const QFileInfo& file, int size)
{
    static QFileIconProvider provider;
    // QPixmap belongs to the GUI thread, while the QImage handed back may be used on other
    // threads.
    return provider.icon(file).pixmap(size, size).toImage();
}
