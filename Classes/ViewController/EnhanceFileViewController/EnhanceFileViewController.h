#pragma once
// The older AI feature page of the photo and video sub-home, enhance or colorize: a drop zone
// with an add button, the feature's logo and three samples. Its page type (2 video enhance,
// 3 video colorize, 4 photo enhance, 5 photo colorize) and its owner (held weakly) are set before
// the view is first asked for. The first finished import of the page's tool places the
// enhancement workspace over the drop zone; a drop that brought files hides the drop zone at once.
//
// A view controller: view() builds the page on its first call (owned by the controller unless
// reparented). Main thread, except the import-finished handler, which runs on the posting thread
// as the import sheet posts on the main thread.

#include <QObject>
#include <QPointer>

#include "CustomUI/View/AddFileView.h"
#include "NotificationCenter.h"

class EnhancedFileViewController;
class QWidget;
class QeImageView;
class VyTButton;
class VyTLinkTextField;
class VyTView;

class EnhanceFileViewController : public QObject, public AddFileViewDelegate {
    Q_OBJECT
public:
    explicit EnhanceFileViewController(QObject* parent = nullptr);
    ~EnhanceFileViewController() override;

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 fileType);
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // Asks the workspace, when there is one, to redraw its image view.
    void refresh();
    // index 1, 2 or 3: the sample button pressed.
    void testImageAction(int index);
    void addAction();
    void isGetFileInfo(bool added, bool fromDrag) override;
    void importFileFinished();

    EnhancedFileViewController* enhancedFileViewController() const;
    AddFileView* addFileView() const { return m_addFileView; }

    // The feature's title for a kind ("Enhance Photo Quality", ...); empty for other kinds.
    static QString titleForFileType(quint64 fileType);

private:
    void loadView();
    void applyFileType();

    quint64 m_fileType = 0;
    QPointer<QObject> m_delegate;
    QPointer<QWidget> m_view;
    QPointer<EnhancedFileViewController> m_enhancedFileViewController;
    AddFileView* m_addFileView = nullptr;
    VyTButton* m_addButton = nullptr;
    VyTLinkTextField* m_addFileText = nullptr;
    QeImageView* m_addFileIcon = nullptr;
    QeImageView* m_addIconImage = nullptr;
    VyTButton* m_sampleButtons[3] = {};
    VyTView* m_addFileContainer = nullptr;
    NotificationCenter::Observer m_importObserver = 0;
};
