/*
 * Declares a widget that serves as both data source and click delegate for the strip it shows: the
 * strip asks it for the item count and for each cell, and cells report clicks back to it. The
 * order of use matters. The owner fills in the public settings first, because the view is built
 * from them once, and only then asks for view(). Browsing state is a list of models, one
 * highlighted model with its index, and a separate list of selected files. The inline getters only
 * read members, so they never trigger the build.
 */
#pragma once
// The content of the preview window: a strip of the repaired outputs of one source file, each with
// its tick, beside a previewer for the highlighted output (the preview view for photos and
// documents, a player for video and audio, a listing for a repaired archive). Save exports the
// ticked outputs; photos lead on to expansion and colorization; the advice link starts an
// advanced repair or opens feedback. Main thread.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "Model/RepairFileType.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"
#include "CustomUI/View/CollectionView/CollectionView.h"

// Names alone are enough here because the header only holds pointers to these types. Code that
// calls through one of the getters must include that type's own header.
class AudioPreviewViewController;
class CheckBoxBtn;
class FileModel;
class FileViewModel;
class ImportFailDetailWindowController;
class KBCollectionView;
class MultiLinkTextField;
class PreviewViewModel;
class QLabel;
class QLPreviewViewController;
class TrackingAreaView;
class VideoPlayerViewController;
class VyTButton;
class ZipPreviewViewController;

// QWidget has to stay first in the base list, since moc expects the QObject-derived base there.
// The other two bases are plain interfaces.
class PreviewCollectionViewController : public QWidget,
                                        public CollectionViewDataSource,
                                        public RepairedCollectionViewItemDelegate {
    Q_OBJECT

public:
    explicit PreviewCollectionViewController(QWidget* parent = nullptr);
    ~PreviewCollectionViewController() override;

    // All three start empty, and calling an empty std::function throws, so test each before the
    // call. Whatever a handler captures lives as long as this widget, or until the handler is
    // replaced. A colorize handler that needs the model after it returns must copy the shared
    // pointer, as it only receives a reference.
    std::function<void()> closePreviewBlock;
    std::function<void()> aiExpandBlock;
    std::function<void(const std::shared_ptr<PreviewViewModel>&)> aiColorizeBlock;

    // Not owned: the QPointer turns null when that widget is destroyed, so check it at each use.
    QPointer<QWidget> curWC;
    bool hideAIActionButtons = false;
    bool usePreviewFileType = false;
    RepairFileType previewFileType = 0;
    bool isRepairCordEntry = false;
    bool isRepairReportEntry = false;
    RepairFileType effectiveFileType() const;

    // Built on first use, with the settings above.
    QWidget* view();

    void setDataSource(const std::shared_ptr<FileViewModel>& viewModel);
    void previewModel(const std::shared_ptr<PreviewViewModel>& model);
    void selectFirstCollectionViewItem();
    void updateItemState(int state);
    void updateSaveBtn();
    void upArrowKeyDown();
    void downArrowKeyDown();
    void exportRepairedFiles(const QList<std::shared_ptr<FileModel>>& files);
    void checkAction();
    void saveAction();
    void aiExpandAction();
    void colorizeBtnAction();
    void setupLinkText(quint64 fixResult);
    void linkClicked(const QString& link);

    // Ends both players and lets go of every previewed file.
    void stopPreviews();

    qsizetype numberOfItems() override;
    CollectionViewItem* itemForIndex(CollectionView& view, qsizetype index) override;
    void repairedCollectionViewItemClicked(RepairedCollectionViewItem* item) override;
    void repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem* item) override;

    // The lists come back as copies, so adding or removing entries in them leaves this widget
    // unchanged. The entries are shared pointers to the same models, however, so edits to a model
    // are seen here too.
    QList<std::shared_ptr<PreviewViewModel>> dataSources() const { return m_dataSources; }
    QList<std::shared_ptr<FileModel>> curSelectFiles() const { return m_curSelectFiles; }
    std::shared_ptr<PreviewViewModel> currentPreviewModel() const { return m_currentPreviewModel; }
    // Is -1 until something is highlighted; check for that before using it to index dataSources().
    qsizetype collectionViewSelectedIndex() const { return m_selectedIndex; }

    // These pointers start null and the getters do not build anything, so call view() before
    // relying on them.
    KBCollectionView* collectionView() const { return m_collectionView; }
    CheckBoxBtn* checkBtn() const { return m_checkBtn; }
    QLabel* selectAllText() const { return m_selectAllText; }
    VyTButton* saveBtn() const { return m_saveBtn; }
    VyTButton* aiExpandBtn() const { return m_aiExpandBtn; }
    VyTButton* colorizeBtn() const { return m_colorizeBtn; }
    VyTButton* closeBtn() const { return m_closeBtn; }
    QWidget* leftBox() const { return m_leftBox; }
    QWidget* proRepairTipView() const { return m_proRepairTipView; }
    QLabel* fileNameText() const { return m_fileNameText; }
    QLabel* fileInfoText() const { return m_fileInfoText; }
    QLabel* fileNameTextField() const { return m_fileNameTextField; }
    MultiLinkTextField* hyperLinkText() const { return m_hyperLinkText; }
    QString fileIconName() const { return m_fileIconName; }
    int scrollViewLeadingLayout() const { return m_leading; }
    int scrollViewTrailingLayout() const { return m_trailing; }

    // Plain reads that never create a previewer, so a null result has to be expected.
    QLPreviewViewController* qlViewController() const { return m_qlViewController; }
    VideoPlayerViewController* videoViewController() const { return m_videoViewController; }
    AudioPreviewViewController* audioPreViewController() const { return m_audioPreViewController; }
    ZipPreviewViewController* zipViewController() const { return m_zipViewController; }

    // Tests: the folder chooser and the writable check of Save.
    using FolderPanel = std::function<void(QWidget* parent, std::function<void(const QString& folder)> chosen)>;
    // Static, so an override is not tied to one widget and can carry over into the next test
    // unless it is replaced. The panel delivers the folder through a callback rather than a return
    // value, which lets a real dialog answer later and a test answer at once.
    static void setFolderPanelForTesting(FolderPanel panel);
    static void setWritableCheckForTesting(std::function<bool(const QString&)> check);
    // The seconds convert to the return type without loss: 5 s becomes 5000 ms.
    static constexpr std::chrono::milliseconds durationLimit() { return std::chrono::seconds(5); }

protected:
    // Qt delivers a key here only when this widget has the focus or a focused child has ignored
    // the event.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void setFileIcon(const QString& name);
    void setLeftBoxContent(QWidget* content);
    void showTip(bool tip);
    void highlight(qsizetype index, bool on);
    void updateSelectAllText();
    void moveSelection(qsizetype to);
    QString iconNameForExtension(const QString& upperExtension) const;
    QList<std::shared_ptr<FileModel>> outputFiles() const;
    QLPreviewViewController* quickLook();
    VideoPlayerViewController* videoPlayer();
    AudioPreviewViewController* audioPlayer();

    std::shared_ptr<FileViewModel> m_fileModel;
    QList<std::shared_ptr<PreviewViewModel>> m_dataSources;
    QList<std::shared_ptr<FileModel>> m_curSelectFiles;
    // Holds its own reference, so this model stays alive even after m_dataSources is replaced.
    // Neither it nor m_selectedIndex follows a change in the list by itself; the three must be
    // updated together.
    std::shared_ptr<PreviewViewModel> m_currentPreviewModel;
    qsizetype m_selectedIndex = -1;
    quint64 m_videoCheck = 0;
    bool m_built = false;

    QLPreviewViewController* m_qlViewController = nullptr;
    VideoPlayerViewController* m_videoViewController = nullptr;
    AudioPreviewViewController* m_audioPreViewController = nullptr;
    ZipPreviewViewController* m_zipViewController = nullptr;
    // A QPointer, so it falls back to null if the window is deleted elsewhere and never dangles.
    QPointer<ImportFailDetailWindowController> m_importFailWindow;

    QWidget* m_contentView = nullptr;
    QWidget* m_leftBox = nullptr;
    // Tracks the content apart from its container m_leftBox; it becomes null when the content is
    // deleted, while the box remains.
    QPointer<QWidget> m_leftContent;
    QWidget* m_proRepairTipView = nullptr;
    KBCollectionView* m_collectionView = nullptr;
    CheckBoxBtn* m_checkBtn = nullptr;
    QLabel* m_selectAllText = nullptr;
    TrackingAreaView* m_checkBtnTitileTrack = nullptr;
    VyTButton* m_saveBtn = nullptr;
    VyTButton* m_aiExpandBtn = nullptr;
    VyTButton* m_colorizeBtn = nullptr;
    VyTButton* m_closeBtn = nullptr;
    QLabel* m_fileIcon = nullptr;
    // Kept beside the label because a QLabel showing a pixmap cannot report which icon name it
    // came from.
    QString m_fileIconName;
    QLabel* m_fileNameTextField = nullptr;
    QLabel* m_fileNameText = nullptr;
    QLabel* m_fileInfoText = nullptr;
    MultiLinkTextField* m_hyperLinkText = nullptr;
    int m_leading = 0;
    int m_trailing = 0;
};
