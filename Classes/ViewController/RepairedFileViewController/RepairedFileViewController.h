#pragma once
// The repaired-results page of one file kind: a table with a row per repaired source file of the
// repair engine's list for that kind, beside a preview pane for the selected row. The user ticks
// rows and exports them into a chosen folder, exports one row, starts advanced repair for a row,
// and browses the selected row's result files in a strip (or, for a repaired archive, in a table
// of its outputs).
//
// Its owner sets fileType before the first view(), then calls reloadData() whenever the engine's
// repaired list of that kind has grown. Rows hold their repaired model weakly; a row whose model
// the engine let go (going home empties the lists) is dropped at the next reload and is never
// exported or handed to advanced repair. The selection follows the selected row's model, not its
// index, so re-sorting never makes the table and the preview disagree.
//
// The table parts live in RepairedFileViewControllerTable.cpp, the strip and the output files in
// RepairedFileViewControllerCollection.cpp, the preview pane in RepairedFileViewControllerPreview.cpp.
// Main thread only; blocks and sheet completions hold the page by QPointer.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <ZuDizudor/VyTableView.h>

#include "CustomUI/View/CollectionView/CollectionView.h"
#include "CustomUI/View/TableView/TableView.h"
#include "Model/RepairFileType.h"
#include "ViewController/RepairedFileViewController/KBCollectionView.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"

class AudioPreviewViewController;
class CheckBoxBtn;
class ExportWindowController;
class LayerImageView;
class PreviewViewModel;
class ProRepairWindowController;
class QeImageView;
class QeScrollView;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QuickLookView;
class RepairedFileModel;
class RepairedFileViewModel;
class Subscription;
class TableCellView;
class TrackingAreaView;
class VideoPlayerViewController;
class VyTButton;
class VyTLinkTextField;
class VyTView;

class RepairedFileViewController : public QWidget,
                                   public TableViewDataSource,
                                   public VyTableViewDelegate,
                                   public CollectionViewDataSource,
                                   public KBCollectionViewKeyBoardDelegate,
                                   public RepairedCollectionViewItemDelegate {
    Q_OBJECT
    Q_PROPERTY(quint64 selectCount READ selectCount WRITE setSelectCount NOTIFY selectCountChanged)

public:
    using ViewModels = QList<std::shared_ptr<RepairedFileViewModel>>;

    explicit RepairedFileViewController(QWidget* parent = nullptr);
    ~RepairedFileViewController() override;

    // The page's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    // 0 video, 1 photo, 6 document, 7 audio; set before the first view().
    RepairFileType fileType() const { return m_fileType; }
    void setFileType(RepairFileType type) { m_fileType = type; }

    // ---- The advanced-repair extension test ---------------------------------------------------
    // The extension, lower-cased, occurs as a substring of the tool's list text (a search in the
    // text, so run-together entries like "sr2mp3" still match "mp3"); an empty one never does.
    static bool supportsAdvancedRepair(const QString& path, quint64 currentFunction);
    static bool supportsAdvancedRepair(const QString& path);
    // The order of the rows: fix result 0, 1, 2, 3; at equal results capable files first.
    static bool rowLessThan(const std::shared_ptr<RepairedFileViewModel>& a,
                            const std::shared_ptr<RepairedFileViewModel>& b, quint64 currentFunction);

    // ---- State ---------------------------------------------------------------------------------
    const ViewModels& repairedViewModels() const { return m_repairedViewModels; }
    std::shared_ptr<RepairedFileViewModel> selectedFileModel() const { return m_selectedFileModel.lock(); }
    quint64 tableViewSelectedIndex() const { return m_tableViewSelectedIndex; }
    std::shared_ptr<RepairedFileViewModel> proRepairFileModel() const { return m_proRepairFileModel.lock(); }
    void setProRepairFileModel(const std::shared_ptr<RepairedFileViewModel>& model) { m_proRepairFileModel = model; }
    std::shared_ptr<PreviewViewModel> currentPreviewModel() const { return m_currentPreviewModel.lock(); }
    std::optional<qsizetype> collectionViewSelectedIndexPath() const { return m_collectionViewSelectedIndexPath; }
    bool hiddenCollectionView() const { return m_hiddenCollectionView; }
    quint64 selectCount() const { return m_selectCount; }
    void setSelectCount(quint64 count);

    // ---- The list (table category) --------------------------------------------------------------
    void reloadData();
    void updateTableHeaderCheckBoxState();
    void selectAllAction(CheckBoxBtn* sender);
    void tableViewSelectionDidChange(int row);
    void exportAction();
    void exportSelectedFile();
    // The Export button of a row.
    void exportRow(const std::shared_ptr<RepairedFileViewModel>& row);
    void startProRepair();

    int numberOfRows(TableView& table) override;
    QWidget* rowViewForRow(TableView& table, int row) override;
    QWidget* viewForRow(TableView& table, const QString& column, int row) override;
    qint64 numberOfRowsInTableView(VyTableView* tableView) override;
    QWidget* viewForTableColumn(VyTableView* tableView, const QString& column, qint64 row) override;
    double heightOfRow(VyTableView*, qint64) override { return 40; }
    VyTableRowView* rowViewForRow(VyTableView* tableView, qint64 row) override;
    bool shouldSelectRow(VyTableView*, qint64) override { return false; }

    // ---- Preview pane ---------------------------------------------------------------------------
    void initPreview();
    void viewDidAppear();
    void viewDidDisappear();
    void updatePreviewView();
    void previewModel(const std::shared_ptr<PreviewViewModel>& model);
    void repairFailTextStringUpdate(const QString& text, const QString& linkString);
    // The sample texts of the tools (the warning and failure pictures, the sample invitation and
    // its button).
    static QString warningImageName(quint64 currentFunction);
    static QString failureImageName(quint64 currentFunction);
    static QString sampleText(quint64 currentFunction);
    static QString sampleButtonText(quint64 currentFunction);

    // ---- Strip and output files (collection category) -------------------------------------------
    void configureCollectionView();
    void setHiddenCollectionView(bool hidden);
    void selectFirstCollectionViewItem();
    void previewBack();
    void previewNext();
    void reloadZipView();
    void reloadZipExport();
    qsizetype numberOfItems() override;
    CollectionViewItem* itemForIndex(CollectionView& view, qsizetype index) override;
    void repairedCollectionViewItemClicked(RepairedCollectionViewItem* item) override;
    void repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem* item) override;
    void leftArrowKeyDown() override;
    void rightArrowKeyDown() override;

    // ---- Outlets ---------------------------------------------------------------------------------
    TableView* tableView() const { return m_tableView; }
    QScrollArea* tableScrollView() const { return m_tableScrollView; }
    CheckBoxBtn* selectAllBtn() const { return m_selectAllBtn; }
    QLabel* selectAllText() const { return m_selectAllText; }
    TrackingAreaView* selectAllTextTrack() const { return m_selectAllTextTrack; }
    VyTButton* exportBtn() const { return m_exportBtn; }
    VyTView* emptyView() const { return m_emptyView; }
    QLabel* emptyText() const { return m_emptyText; }
    VyTView* splitLeftView() const { return m_splitLeftView; }
    VyTView* splitRigthView() const { return m_splitRigthView; }
    QSplitter* splitView() const { return m_splitView; }
    TrackingAreaView* ProFixBtn() const { return m_proFixBtn; }
    TrackingAreaView* proFixBtnBottom() const { return m_proFixBtnBottom; }
    TrackingAreaView* proFixBtnBottom2() const { return m_proFixBtnBottom2; }
    QLabel* proFixLableBottom() const { return m_proFixLableBottom; }
    QLabel* proFixLableBottom2() const { return m_proFixLableBottom2; }
    VyTLinkTextField* repairFailText() const { return m_repairFailText; }
    QLabel* advancedRepairText() const { return m_advancedRepairText; }
    QLabel* advancedRepairTextBottom() const { return m_advancedRepairTextBottom; }
    QLabel* advancedRepairTextBottom2() const { return m_advancedRepairTextBottom2; }
    KBCollectionView* collectionView() const { return m_collectionView; }
    QeScrollView* scrollView() const { return m_scrollView; }
    QPushButton* leftButton() const { return m_leftButton; }
    QPushButton* rightButton() const { return m_rightButton; }
    QWidget* preViewContainer() const { return m_preViewContainer; }
    QLabel* previewFileName() const { return m_previewFileName; }
    QLabel* previewFileSize() const { return m_previewFileSize; }
    QLabel* previewFilePixel() const { return m_previewFilePixel; }
    QLabel* previewDevice() const { return m_previewDevice; }
    QeImageView* previewFilePixelImage() const { return m_previewFilePixelImage; }
    QeImageView* cameraIcon() const { return m_cameraIcon; }
    VyTView* fixFailContainer() const { return m_fixFailContainer; }
    QeImageView* fixFailImageView() const { return m_fixFailImageView; }
    VyTView* fileBox() const { return m_fileBox; }
    VyTView* zipPreviewView() const { return m_zipPreviewView; }
    VyTableView* zipTableView() const { return m_zipTableView; }
    QeScrollView* zipScrollView() const { return m_zipScrollView; }
    VyTView* zipTableHeadView() const { return m_zipTableHeadView; }
    VyTLinkTextField* zipExportLinkLable() const { return m_zipExportLinkLable; }
    QLabel* zipFileName() const { return m_zipFileName; }
    QLabel* zipFileSize() const { return m_zipFileSize; }

    // The file box's layout values (heights and offsets in points).
    int fileBoxHeight() const { return m_fileBoxHeight; }
    int scrollViewButtomLayout() const { return m_scrollViewButtomLayout; }
    int proFixBtnTopLayout() const { return m_proFixBtnTopLayout; }
    int proFixLableTopLayout() const { return m_proFixLableTopLayout; }
    // The facts line above them.
    static int factsHeight();

    // Previewers.
    VideoPlayerViewController* player() const { return m_player; }
    QuickLookView* previewView() const { return m_previewView; }
    bool previewViewIsCompact() const { return m_previewViewIsCompact; }
    AudioPreviewViewController* audioPreViewController() const { return m_audioPreViewController; }

    // Tests: the writable check of the chosen export folder (tests may run as root).
    static void setWritableCheckForTesting(std::function<bool(const QString&)> check);

signals:
    void selectCountChanged(quint64 count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void buildLeft();
    void buildRight();
    void buildZipPane();
    void layoutFileBox();
    void layoutEmptyView();
    void updateArrowsForContent();
    void applyCollectionVisibility();
    void updateStripWidth();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Sorts the rows and keeps tableViewSelectedIndex on the selected row's model.
    void sortRepairedViewModels();
    // Reloads the file table and selects tableViewSelectedIndex again.
    void reloadTableKeepingSelection();
    // The shown row views take the table's selection.
    void updateRowHighlights();
    void runExport(const ViewModels& entries);
    void showExportSheet(const ViewModels& entries, const QString& path);
    void placeFileBox(bool belowFailure);
    std::shared_ptr<RepairedFileViewModel> rowAt(qsizetype index) const;
    QList<std::shared_ptr<PreviewViewModel>> selectedPreviewModels() const;
    void fillCell(TableCellView* cell, const std::shared_ptr<RepairedFileViewModel>& vm);

    bool m_viewLoaded = false;
    bool m_appeared = false;
    RepairFileType m_fileType = 0;
    ViewModels m_repairedViewModels;
    std::weak_ptr<RepairedFileViewModel> m_selectedFileModel;
    quint64 m_tableViewSelectedIndex = 0;
    std::weak_ptr<RepairedFileViewModel> m_proRepairFileModel;
    std::weak_ptr<PreviewViewModel> m_currentPreviewModel;
    std::optional<qsizetype> m_collectionViewSelectedIndexPath;
    bool m_hiddenCollectionView = false;
    quint64 m_selectCount = 0;
    std::unique_ptr<Subscription> m_observations;

    int m_fileBoxHeight = 134;
    int m_scrollViewButtomLayout = 60;
    int m_proFixBtnTopLayout = 103;
    int m_proFixLableTopLayout = 77;

    VideoPlayerViewController* m_player = nullptr;
    QuickLookView* m_previewView = nullptr;
    bool m_previewViewIsCompact = false;
    AudioPreviewViewController* m_audioPreViewController = nullptr;

    QSplitter* m_splitView = nullptr;
    VyTView* m_splitLeftView = nullptr;
    VyTView* m_splitRigthView = nullptr;
    TableView* m_tableView = nullptr;
    QScrollArea* m_tableScrollView = nullptr;
    CheckBoxBtn* m_selectAllBtn = nullptr;
    QLabel* m_selectAllText = nullptr;
    TrackingAreaView* m_selectAllTextTrack = nullptr;
    VyTButton* m_exportBtn = nullptr;
    VyTView* m_emptyView = nullptr;
    QLabel* m_emptyText = nullptr;
    TrackingAreaView* m_proFixBtn = nullptr;
    TrackingAreaView* m_proFixBtnBottom = nullptr;
    TrackingAreaView* m_proFixBtnBottom2 = nullptr;
    QLabel* m_proFixLableBottom = nullptr;
    QLabel* m_proFixLableBottom2 = nullptr;
    VyTLinkTextField* m_repairFailText = nullptr;
    QLabel* m_advancedRepairText = nullptr;
    QLabel* m_advancedRepairTextBottom = nullptr;
    QLabel* m_advancedRepairTextBottom2 = nullptr;
    KBCollectionView* m_collectionView = nullptr;
    QeScrollView* m_scrollView = nullptr;
    QPushButton* m_leftButton = nullptr;
    QPushButton* m_rightButton = nullptr;
    QWidget* m_preViewContainer = nullptr;
    QLabel* m_previewFileName = nullptr;
    QLabel* m_previewFileSize = nullptr;
    QLabel* m_previewFilePixel = nullptr;
    QLabel* m_previewDevice = nullptr;
    QeImageView* m_previewFilePixelImage = nullptr;
    QeImageView* m_cameraIcon = nullptr;
    VyTView* m_fixFailContainer = nullptr;
    QeImageView* m_fixFailImageView = nullptr;
    VyTView* m_fileBox = nullptr;
    VyTView* m_zipPreviewView = nullptr;
    VyTableView* m_zipTableView = nullptr;
    QeScrollView* m_zipScrollView = nullptr;
    VyTView* m_zipTableHeadView = nullptr;
    VyTLinkTextField* m_zipExportLinkLable = nullptr;
    QLabel* m_zipFileName = nullptr;
    QLabel* m_zipFileSize = nullptr;
};
