#pragma once
// The add-files page of an AI tool: a drop zone with its add button, three sample files and a
// preview card that plays the tool's demo under the pointer. The creator sets the media kind
// (0 video, 1 photo); loading turns it into the page type (2 video enhance, 3 video colorize,
// 4 photo enhance, 5 photo colorize) from the tool's page type in Utilities. The first finished
// import for the page's tool hides the drop zone and places the enhancement workspace over the
// page; later imports go to the workspace itself. The home container makes one at each entry
// into an AI tool. Main thread only.
#include <QPointer>
#include <QWidget>

#include "CustomUI/View/AddFileView.h"
#include "NotificationCenter.h"

class CardPlayerView;
class EnhancedFileViewController;
class HoverButton;
class ImgGradientTextButton;
class QLabel;
class VySelectView;
class VyTView;

class AIEnhanceAddFileViewController : public QWidget, public AddFileViewDelegate
{
    Q_OBJECT

public:
    explicit AIEnhanceAddFileViewController(QWidget* parent = nullptr);
    ~AIEnhanceAddFileViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 value) { m_fileType = value; }
    // The page type of a media kind and the tool's page type (1 enhance, 2 colorize); other
    // combinations keep the kind.
    static quint64 pageTypeFor(quint64 kind, qint64 videoPageType, qint64 imagePageType);

    // Whether a page of that page type belongs to the tool in use (NavigationItemView's current
    // function): photo pages 1, 4, 5 to 1, video pages 0, 2, 3 to 0.
    static bool belongsToCurrentTool(quint64 pageType);
    // The workspace for the page type over page, on the engine's own list of the kind: made,
    // pinned to the page's bounds and shown.
    static EnhancedFileViewController* placeWorkspace(QWidget* page, quint64 pageType);

    void addAction();
    // index 1, 2 or 3: the sample button pressed.
    void testImageAction(int index);
    void isGetFileInfo(bool added, bool fromDrag) override;
    void importFileFinished();
    // Asks the workspace, when there is one, to redraw its image view.
    void refresh();
    // Returns at once; the page's view leaves the screen on the main queue.
    void removeAll();

    // Pointer on the preview card.
    void playerEntered();
    void playerExited();

    EnhancedFileViewController* enhancedFileViewController() const;
    AddFileView* addFileView() const { return m_addFileView; }
    CardPlayerView* playerView() const { return m_playerView; }
    CardPlayerView* enterPlayerView() const { return m_enterPlayerView; }
    CardPlayerView* exitPlayerView() const { return m_exitPlayerView; }

protected:
    void viewDidLoad();

private:
    bool isColorizePage() const { return m_fileType == 3 || m_fileType == 5; }
    CardPlayerView* makePlayer(QWidget* parent, const QRect& frame, const QString& movie, const char* name);
    void layoutPage();
    void resizeEvent(QResizeEvent* event) override;

    bool m_viewLoaded = false;
    quint64 m_fileType = 0;
    QPointer<EnhancedFileViewController> m_enhancedFileViewController;
    AddFileView* m_addFileView = nullptr;
    ImgGradientTextButton* m_addButton = nullptr;
    HoverButton* m_testSampleBtn[3] = {};
    QLabel* m_addText = nullptr;
    VyTView* m_addFileContainer = nullptr;
    QLabel* m_backgroundImg = nullptr;
    QLabel* m_coverImg = nullptr;
    QLabel* m_coverImgRight = nullptr;
    QLabel* m_colorizerCoverImg = nullptr;
    VySelectView* m_playerImgView = nullptr;
    QWidget* m_playerImgView1 = nullptr;
    QWidget* m_enhancePlayerBorderView = nullptr;
    CardPlayerView* m_playerView = nullptr;
    CardPlayerView* m_enterPlayerView = nullptr;
    CardPlayerView* m_exitPlayerView = nullptr;
    NotificationCenter::Observer m_importObserver = 0;
};
