#pragma once
// The add-files zone: a DragView that adds files by drop, by the open panel and as a sample file
// of the application's resources and keeps the one-file rule of the enhancement and colorization
// pages. What it collected it reports to its flow (AddFileViewFlow), which its owner gives it:
// the flow shows the import-failure sheet when everything dropped was rejected, runs the import
// sheet and then tells the zone's delegate whether files were added. Without a flow the zone only
// collects. The tool and page it works for are read from the shell's state at each use. Main
// thread.
#include <QList>
#include <QPointer>

#include "CustomUI/View/DragView.h"
#include "Model/ImportFailItem.h"

class AddFileView;
class ImportFailDetailWindowController;
class ImportWindowController;
class SubmitFormatWindowController;

// The sheets of the import flow that the zone's owner shows for it.
class AddFileViewFlow
{
public:
    virtual ~AddFileViewFlow() = default;
    // Two or more files dropped on a one-file page: message says so.
    virtual void refuseSeveralFiles(const QString& message) = 0;
    // Nothing usable dropped: the reasons, one item for each file refused.
    virtual void showImportFailures(AddFileView& zone, const QList<ImportFailItem>& items) = 0;
    // The import sheet for paths, with the zone's drop, refused paths, file type and sample tag;
    // once it closes, the zone's delegate learns whether files were added.
    virtual void importFiles(AddFileView& zone, const QStringList& paths) = 0;
    // The format-request sheet.
    virtual void showSubmitFormat() = 0;
    // The three sheets while they are shown; null otherwise.
    virtual ImportWindowController* importWindow() const = 0;
    virtual ImportFailDetailWindowController* importFailWindow() const = 0;
    virtual SubmitFormatWindowController* submitWindow() const = 0;
};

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
    // Not owned; the owner keeps it while the zone lives (a child of the zone, for one).
    void setFlow(AddFileViewFlow* flow) { m_flow = flow; }
    AddFileViewFlow* flow() const { return m_flow; }
    // The tag of the sample button last pressed.
    quint64 btnTag() const { return m_currentBtnTag; }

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
    AddFileViewFlow* m_flow = nullptr;
    QStringList m_dragFilePaths;
    QStringList m_buttonFilePaths;
    bool m_isDragAddFile = false;
    QStringList m_invalidDragPaths;
    quint64 m_currentBtnTag = 0;
};
