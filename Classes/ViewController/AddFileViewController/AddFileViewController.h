#pragma once
// The add-files page of one repair kind (0 video, 1 photo, 6 document, 7 audio). While no file of
// the kind is loaded it shows the add-files zone (drop, open panel, samples); once an import added
// files it embeds the repair list of the kind over itself, which from then on shows its own empty
// state. Its kind and its owner are set before the view loads; the owner is held weakly.
// Main thread only, except removeAll.
#include <QPointer>
#include <QWidget>

#include <functional>

#include "CustomUI/View/AddFileView.h"
#include "Model/RepairFileType.h"
#include "NotificationCenter.h"

class AnimatedImage;
class FileCollectionViewController;
class ImgGradientTextButton;
class ImportFailurePresenter;
class QLabel;
class VyTButton;
class VyTView;

class AddFileViewController : public QWidget, public AddFileViewDelegate
{
    Q_OBJECT

public:
    explicit AddFileViewController(QWidget* parent = nullptr);
    ~AddFileViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    RepairFileType fileType() const { return m_fileType; }
    void setFileType(RepairFileType value) { m_fileType = value; }
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    // Any thread; on the main queue the page rebinds to the engine, empties its repair list and
    // makes a new add-files zone.
    void removeAll();
    // For the page of the current tool only: detaches the page from the repair engine and ends
    // its repair list. True when a repair was running there (it is stopped); false otherwise,
    // and at once when the page's kind is not the current tool.
    bool removeEndAll();

    // The files of the page's kind (the engine's list, which the repair list shows).
    qsizetype fileCount() const;
    // No card on screen: the add-files zone, or the repair list's own empty state.
    bool isShowingEmptyState() const;

    AddFileView* addFileView() const { return m_addFileView; }
    VyTView* addFileContainer() const { return m_addFileContainer; }
    FileCollectionViewController* collectionViewController() const { return m_collectionViewController; }
    VyTButton* sampleButton(int tag) const;
    ImgGradientTextButton* addButton() const { return m_addButton; }
    AnimatedImage* addIconImage() const { return m_addIconImage; }
    // A picture behind the zone, shown only in the dark appearance.
    QLabel* coverImg() const { return m_coverImg; }
    // Opens the failure sheet for the imports of this page and of its repair list (once loaded).
    ImportFailurePresenter* importFailurePresenter() const { return m_importFailurePresenter; }

    // AddFileViewDelegate: the import sheet closed.
    void isGetFileInfo(bool added, bool fromDrag) override;
    // The first of the user's preferred languages decides a delayed reload; tests replace it.
    void segmentedButton(qint64 selectedSegment);

protected:
    void viewDidLoad();
    void resizeEvent(QResizeEvent* event) override;

private:
    void initAddFileView();
    void resetData();
    void makeCollectionViewControllerIfNeeded();
    void embedCollectionView();
    void importFileFinished(const QVariantMap& userInfo);
    void makeExpandSuccessPanel(qint64 count);

    bool m_viewLoaded = false;
    RepairFileType m_fileType = 0;
    QPointer<QObject> m_delegate;
    VyTView* m_addFileContainer = nullptr;
    QPointer<AddFileView> m_addFileView;
    ImgGradientTextButton* m_addButton = nullptr;
    AnimatedImage* m_addIconImage = nullptr;
    QLabel* m_coverImg = nullptr;
    QLabel* m_addText = nullptr;
    QList<VyTButton*> m_sampleButtons;
    FileCollectionViewController* m_collectionViewController = nullptr;
    NotificationCenter::Observer m_importFinishedObserver = 0;
    ImportFailurePresenter* m_importFailurePresenter = nullptr;
};
