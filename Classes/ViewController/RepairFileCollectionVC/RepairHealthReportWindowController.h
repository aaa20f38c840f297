#pragma once
// Shows one health report in a frameless, translucent panel that hangs below the view it was
// opened from (a repair card's AI Report button), with an arrow pointing at it. The panel rides
// on the anchor's window, stays 8 points inside the screen's available area, and closes on Esc
// (which nothing else then sees), on a press outside the panel and the anchor (which still
// reaches its target), on an action, or when the application stops being active. A press on the
// anchor passes without closing, so the anchor's own action can toggle the report.
//
// The action handlers close the report before they run the owner's callback and touch nothing
// after it: the callback may replace this controller, which the owner then deletes with
// deleteLater(). Main thread.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include <NotificationCenter.h>

#include "Model/RepairFileType.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class ChildWindow;
class FileViewModel;
class QWidget;
class RepairHealthReportViewController;

class RepairHealthReportWindowController : public QObject
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 544;
    static constexpr int panelHeight = 386;
    static constexpr double preferredArrowTipX = 40;
    // Posted whenever the application leaves the active state.
    static constexpr const char* resignActiveNotification = "NSApplicationDidResignActiveNotification";

    RepairHealthReportWindowController(RepairFileType fileType, quint64 damagePercent, quint64 completePercent,
                                       bool repairSucceeded, const QStringList& issueCodeValues,
                                       const QImage& beforePreviewImage, const QImage& afterPreviewImage,
                                       const QString& fileExtension, bool shouldUseFeedbackExpert,
                                       const std::shared_ptr<FileViewModel>& previewFile);
    explicit RepairHealthReportWindowController(const RepairHealthReport& report);
    // With the sample report.
    RepairHealthReportWindowController();
    ~RepairHealthReportWindowController() override;

    RepairFileType fileType() const { return m_fileType; }
    quint64 damagePercent() const { return m_damagePercent; }
    quint64 completePercent() const { return m_completePercent; }
    bool repairSucceeded() const { return m_repairSucceeded; }
    // The known issue codes, in the order given.
    QStringList issueCodeValues() const { return m_issueCodeValues; }
    QString fileExtension() const { return m_fileExtension; }
    std::shared_ptr<FileViewModel> previewFile() const { return m_previewFile; }

    std::function<void()> onSave() const { return m_onSave; }
    void setOnSave(std::function<void()> block) { m_onSave = std::move(block); }
    std::function<void()> onAdvancedRepair() const { return m_onAdvancedRepair; }
    void setOnAdvancedRepair(std::function<void()> block) { m_onAdvancedRepair = std::move(block); }
    std::function<void()> onFeedbackExpert() const { return m_onFeedbackExpert; }
    void setOnFeedbackExpert(std::function<void()> block) { m_onFeedbackExpert = std::move(block); }

    // Shows the panel under the anchor, or moves it there; nothing for an anchor in no window.
    void showRelativeTo(QWidget* anchor);
    // True while the panel is visible and hangs from this very view.
    bool isShownRelativeTo(const QWidget* anchor) const;
    void closeReport();

    bool isVisible() const;
    // The panel (the report view is its content).
    QWidget* window() const;
    RepairHealthReportViewController* reportViewController() const { return m_reportViewController; }
    QWidget* anchorView() const { return m_anchorView; }
    QWidget* parentWindow() const { return m_parentWindow; }

    // Resizes the panel to a content height (rounded up) when it differs from the panel's by
    // more than half a point, placing it again while shown.
    void applyContentHeight(double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    void place();
    void stopMonitoring();
    // The owner's callback of the action: close first, then run the copy.
    void runAction(std::function<void()> RepairHealthReportWindowController::*block);

    RepairFileType m_fileType = 0;
    quint64 m_damagePercent = 0;
    quint64 m_completePercent = 0;
    bool m_repairSucceeded = false;
    QStringList m_issueCodeValues;
    QString m_fileExtension;
    std::shared_ptr<FileViewModel> m_previewFile;
    std::function<void()> m_onSave;
    std::function<void()> m_onAdvancedRepair;
    std::function<void()> m_onFeedbackExpert;
    QPointer<QWidget> m_anchorView;
    QPointer<QWidget> m_parentWindow;
    bool m_monitoring = false;
    NotificationCenter::Observer m_resignObserver = 0;
    RepairHealthReportViewController* m_reportViewController = nullptr;
    ChildWindow* m_panel = nullptr;
};
