#pragma once
// One card of the repair list: shows one imported file and follows its repair state only through
// the view model's presentation (displayStatus, displayProgress, progressStage). It performs no
// action itself: each button runs a block the list sets. Binding another file, binding nothing
// and reuse drop the observations and the blocks together, so no button can act on a file the
// card no longer shows. Main thread only.
#include <QPointer>

#include <functional>
#include <memory>

#include "CustomUI/View/CollectionView/CollectionViewItem.h"

class AIReportButton;
class FileViewModel;
class GradientProgressView;
class QLabel;
class Subscription;
class TrackingAreaView;
class VyTButton;
class VyTView;

class RepairFileCollectionViewItem : public CollectionViewItem
{
    Q_OBJECT

public:
    static inline const QString identifier = QStringLiteral("RepairFileCollectionViewItem");
    using Block = std::function<void()>;
    using AnchorBlock = std::function<void(QWidget* anchor)>;

    explicit RepairFileCollectionViewItem(QWidget* parent = nullptr);
    ~RepairFileCollectionViewItem() override;

    void setRepresentedObject(const std::shared_ptr<FileViewModel>& viewModel);
    std::shared_ptr<FileViewModel> viewModel() const { return m_viewModel; }
    void prepareForReuse() override;
    bool isStartRepair() const { return m_isStartRepair; }
    TrackingAreaView* view() const { return m_view; }

    Block deleteBlock, repairBlock, proRepairBlock, feedbackExpertBlock, previewBlock, saveBlock, stopBlock;
    AnchorBlock aiReportBlock;
    void clearBlocks();

    static bool shouldShowFeedbackExpertButtonForViewModel(const std::shared_ptr<FileViewModel>& viewModel);
    bool shouldShowFeedbackExpertButton() const;
    bool shouldHideRepairReportButtonForStatus(quint64 status) const;
    static QString textForProgressStage(quint64 stage);
    // Title width in the bold 14 pt system font + 48.
    static double buttonWidthForTitle(const QString& title);

    // Actions of the buttons (tests press them through the buttons).
    void deleteAction();
    void repairAction();
    void proRepairAction();
    void feedbackExpertAction();
    void previewAction();
    void saveAction();
    void stopAction();
    void aiReportAction(QWidget* sender);

    // What the bound file's presentation drives; public so the card's own rules can be checked
    // beyond what a view model presents (statuses above 8, progress above 100).
    void showStatus(quint64 status);
    void updateProgressUIWithProgress(quint64 progress, quint64 stage);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildKindLayout();
    void buildControls();
    void setUI();
    void hideStatusControl();
    void updateThumbnail(bool advanced);
    void showThumbnail(const QImage& image);
    void placeDeleteButtonBeside(double width);
    void layoutControls();
    void applyAppearance(bool dark);
    void presentationChanged();

    std::shared_ptr<FileViewModel> m_viewModel;
    std::unique_ptr<Subscription> m_subscription;
    quint64 m_kind = 0;
    bool m_isStartRepair = false;
    qint64 m_shownStatus = -1;
    double m_repairBtnWidth = 0;
    double m_proRepairBtnWidth = 0;
    double m_feedbackExpertBtnWidth = 0;
    double m_deleteBesideWidth = 0;

    TrackingAreaView* m_view = nullptr;
    QWidget* m_container = nullptr;
    QLabel* m_thumbnail = nullptr;
    QLabel* m_playIcon = nullptr;
    QLabel* m_nameLabel = nullptr;
    QWidget* m_infoView = nullptr;
    QList<QLabel*> m_infoLabels; // size, folder, then pixels / duration / camera by kind
    VyTView* m_imgBgView = nullptr;
    QLabel* m_tempIcon = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    // Under the name of a failed file: why its repair failed, when the service said.
    QLabel* m_failureCauseText = nullptr;
    VyTButton* m_repairBtn = nullptr;
    VyTButton* m_deleteBtn = nullptr;
    VyTButton* m_saveBtn = nullptr;
    VyTButton* m_previewBtn = nullptr;
    AIReportButton* m_aiReportBtn = nullptr;
    GradientProgressView* m_progress = nullptr;
    VyTButton* m_stopBtn = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_repairProgressStatusText = nullptr;
    VyTButton* m_proRepairBtn = nullptr;
    VyTButton* m_feedbackExpertBtn = nullptr;
};
