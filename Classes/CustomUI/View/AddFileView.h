#pragma once
// The add-files zone: a DragView that adds files by drop, by the open panel and as a sample file
// of the application's resources, keeps the one-file rule of the enhancement and colorization
// pages, shows the import-failure sheet when everything dropped was rejected, runs the import
// sheet and then tells its owner whether files were added. The tool and page it works for are
// read from the shell's state at each use. Main thread.
#include <QPointer>

#include "CustomUI/View/DragView.h"

class ImportFailDetailWindowController;
class ImportWindowController;
class SubmitFormatWindowController;

class AddFileViewDelegate
{
public:
    virtual ~AddFileViewDelegate() = default;
    // After the import sheet closed: whether files were added, whether the add was a drop.
    virtual void isGetFileInfo(bool added, bool fromDrag) = 0;
};

class AddFileView : public DragView {
    Q_OBJECT
public:
    explicit AddFileView(QWidget* parent = nullptr);
    ~AddFileView() override;

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 value) { m_fileType = value; }
    // Not owned; the owner clears it before it goes.
    void setFileDelegate(AddFileViewDelegate* delegate) { m_fileDelegate = delegate; }
    AddFileViewDelegate* fileDelegate() const { return m_fileDelegate; }

    QStringList dragFilePaths() const { return m_dragFilePaths; }
    QStringList buttonFilePaths() const { return m_buttonFilePaths; }
    bool isDragAddFile() const { return m_isDragAddFile; }
    QStringList invalidDragPaths() const { return m_invalidDragPaths; }
    // The three sheets while they are shown; null otherwise.
    ImportWindowController* importWindow() const;
    ImportFailDetailWindowController* importFailWindow() const;
    SubmitFormatWindowController* submitWindow() const;

    // The open panel; its confirmed paths are imported.
    void addFile();
    // The sample of page type and button tag; an unknown page type imports nothing.
    void addFileTestEnhanceImage(quint64 pageType, quint64 btnTag);
    // The sample's file name and extension for page type and tag; empty outside 0 to 7.
    static std::pair<QString, QString> sampleResource(quint64 pageType, quint64 btnTag);
    void getFileInfo(const QStringList& paths);
    void showSubmintImportFormat();

    // A drop's accepted paths (what a real drop hands on after walking and filtering).
    void dragDropViewFileList(const QStringList& paths) override;
    void dragInvalideFileList(const QStringList& paths) override;

private:
    quint64 m_fileType = 0;
    AddFileViewDelegate* m_fileDelegate = nullptr;
    QStringList m_dragFilePaths;
    QStringList m_buttonFilePaths;
    bool m_isDragAddFile = false;
    QStringList m_invalidDragPaths;
    QPointer<ImportWindowController> m_importWindow;
    QPointer<ImportFailDetailWindowController> m_importFailWindow;
    QPointer<SubmitFormatWindowController> m_submitWindow;
    quint64 m_currentBtnTag = 0;
};
