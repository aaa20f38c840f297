#pragma once
// The file panels of the user interface: our own dialogs, window-modal sheets on the main window
// that tests find on the sheet stack and answer. Answers the lower layers' requests
// (UserInterfaceRequests), installed with the sheet stack. Main thread.
#include "Utilities/UserInterfaceRequests.h"

class QFileDialog;

class SheetPanels : public UserInterfaceRequests
{
public:
    // The one instance the sheet stack installs.
    static SheetPanels& shared();

    void chooseFiles(bool multiple, const QString& nameFilter, FilesChosen chosen) override;
    void chooseFolder(const QString& objectName, FolderChosen chosen, QWidget* sheetAfterwards) override;
    QScreen* mainWindowScreen() override;
    QImage fileIcon(const QFileInfo& file, int size) override;

    // The folder panel configured and not yet open (deleted when it closes), for a caller that
    // follows it itself.
    static QFileDialog* folderPanel(const QString& objectName = QString());
};
