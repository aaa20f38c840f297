#pragma once
// The health report of one repaired file: a frameless window beside the card's report button with
// the source's damage, how complete the repair is, the before and after pictures and three
// actions (save the results, advanced repair, technical support). It keeps every input it was
// made with; issue codes it does not know are dropped. It closes when its anchor goes.
// Main thread.
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "Model/RepairFileType.h"

class FileViewModel;
class QLabel;
class QPushButton;

class RepairHealthReportWindowController : public QWidget
{
    Q_OBJECT

public:
    RepairHealthReportWindowController(RepairFileType fileType, quint64 damagePercent, quint64 completePercent,
                                       bool repairSucceeded, const QStringList& issueCodeValues,
                                       const QImage& beforePreviewImage, const QImage& afterPreviewImage,
                                       const QString& fileExtension, bool shouldUseFeedbackExpert,
                                       const std::shared_ptr<FileViewModel>& previewFile);
    ~RepairHealthReportWindowController() override;

    RepairFileType fileType() const { return m_fileType; }
    quint64 damagePercent() const { return m_damagePercent; }
    quint64 completePercent() const { return m_completePercent; }
    bool repairSucceeded() const { return m_repairSucceeded; }
    // The known issue codes, in the order given.
    QStringList issueCodeValues() const { return m_issueCodeValues; }
    QImage beforePreviewImage() const { return m_beforePreviewImage; }
    QImage afterPreviewImage() const { return m_afterPreviewImage; }
    QString fileExtension() const { return m_fileExtension; }
    bool shouldUseFeedbackExpert() const { return m_shouldUseFeedbackExpert; }
    std::shared_ptr<FileViewModel> previewFile() const { return m_previewFile; }

    void setOnSave(std::function<void()> block) { m_onSave = std::move(block); }
    void setOnAdvancedRepair(std::function<void()> block) { m_onAdvancedRepair = std::move(block); }
    void setOnFeedbackExpert(std::function<void()> block) { m_onFeedbackExpert = std::move(block); }

    // Shows the report below the anchor, as a window of the anchor's window.
    void showRelativeTo(QWidget* anchor);
    // True while the report is visible and anchored at this view.
    bool isShownRelativeTo(const QWidget* anchor) const;
    void closeReport();

    QLabel* damageLabel() const { return m_damageLabel; }
    QLabel* completeLabel() const { return m_completeLabel; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* advancedRepairButton() const { return m_advancedRepairButton; }
    QPushButton* feedbackExpertButton() const { return m_feedbackExpertButton; }

private:
    RepairFileType m_fileType;
    quint64 m_damagePercent;
    quint64 m_completePercent;
    bool m_repairSucceeded;
    QStringList m_issueCodeValues;
    QImage m_beforePreviewImage;
    QImage m_afterPreviewImage;
    QString m_fileExtension;
    bool m_shouldUseFeedbackExpert;
    std::shared_ptr<FileViewModel> m_previewFile;
    std::function<void()> m_onSave;
    std::function<void()> m_onAdvancedRepair;
    std::function<void()> m_onFeedbackExpert;
    QPointer<QWidget> m_anchor;
    QMetaObject::Connection m_anchorGone;
    QLabel* m_damageLabel = nullptr;
    QLabel* m_completeLabel = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_advancedRepairButton = nullptr;
    QPushButton* m_feedbackExpertButton = nullptr;
};
