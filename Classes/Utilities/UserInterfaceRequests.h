#pragma once
// What the lower layers ask of the user, answered by the user interface: the open and folder
// panels and the screen the main window shows on. The lower layers link no widgets, so they ask
// through this class; the sheet stack (Utilities/UtilitiesSheets.cpp) installs the answer when the
// user interface is loaded. Without it nothing is shown: no panel opens (no handler runs) and the
// screen is unknown. Main thread.
#include <QString>
#include <QtContainerFwd>

#include <functional>

class QFileInfo;
class QImage;
class QScreen;
class QWidget;

class UserInterfaceRequests
{
public:
    virtual ~UserInterfaceRequests();

    // The installed answer, or null.
    static UserInterfaceRequests* shared();
    static void setShared(UserInterfaceRequests* requests);

    // An open panel for existing files (one, or several with multiple), window-modal on the main
    // window, offering the files that nameFilter names. chosen gets the selected paths once the
    // user accepts, never after a cancel.
    using FilesChosen = std::function<void(const QStringList& paths)>;
    virtual void chooseFiles(bool multiple, const QString& nameFilter, FilesChosen chosen) = 0;

    // A panel choosing one folder, named objectName (tests find it by that name). Once it closes,
    // the sheet it was opened on becomes the top sheet again, or sheetAfterwards when that one is
    // gone; chosen gets the folder once the user accepts, never after a cancel or an empty choice.
    using FolderChosen = std::function<void(const QString& folder)>;
    virtual void chooseFolder(const QString& objectName, FolderChosen chosen, QWidget* sheetAfterwards) = 0;

    // The screen the main window shows on, or null without one.
    virtual QScreen* mainWindowScreen() = 0;

    // The icon the desktop shows for the file, size by size pixels.
    virtual QImage fileIcon(const QFileInfo& file, int size) = 0;
};
