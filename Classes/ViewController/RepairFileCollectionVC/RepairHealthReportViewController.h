#pragma once
// The content of the health report panel: the arrow pointing at the anchor, and below it a
// rounded body with a header (close button, kind icon, title, divider), the before and after
// cards, a hint line and one action button. It works out the height its content needs and
// tells its owner, and hands the user's choices to its owner through callbacks. Loading the
// view (loadViewIfNeeded) lays it out, fills it and reports the report's analytics once.
// The root widget paints nothing: on a translucent window only the arrow and the body show.
// Main thread.
#include <QWidget>

#include <functional>

#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class QLabel;
class RepairHealthReportActionButton;
class RepairHealthReportArrowView;
class RepairHealthReportCardView;
class RepairHealthReportCloseButton;
class VyTView;

class RepairHealthReportViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 544;
    static constexpr double initialDetailsHeight = 80;
    static constexpr double cardHeightWithoutDetails = 192;
    static constexpr double panelHeightWithoutCard = 138;

    // With the sample report.
    RepairHealthReportViewController();
    explicit RepairHealthReportViewController(const RepairHealthReport& report);
    ~RepairHealthReportViewController() override;

    std::function<void()> onSave;
    std::function<void()> onAdvancedRepair;
    std::function<void()> onFeedbackExpert;
    std::function<void()> onClose;
    std::function<void(double)> onPreferredContentHeightChange;

    double preferredContentHeight() const { return m_preferredContentHeight; }
    bool isViewLoaded() const { return m_viewLoaded; }
    void loadViewIfNeeded();
    void update(const RepairHealthReport& report);
    const RepairHealthReport& report() const { return m_report; }
    void updateArrowTipX(double tipX);

    RepairHealthReportCardView* beforeCard() const { return m_beforeCard; }
    RepairHealthReportCardView* afterCard() const { return m_afterCard; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* headerIconView() const { return m_headerIconView; }
    RepairHealthReportArrowView* arrowView() const { return m_arrowView; }
    VyTView* bodyView() const { return m_bodyView; }
    RepairHealthReportCloseButton* closeButton() const { return m_closeButton; }
    VyTView* dividerView() const { return m_dividerView; }
    QLabel* actionHintLabel() const { return m_actionHintLabel; }
    RepairHealthReportActionButton* actionButton() const { return m_actionButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void refresh();
    void applyAppearance();
    void actionButtonClicked();
    void closeButtonClicked();

    RepairHealthReport m_report;
    double m_preferredContentHeight = 410;
    bool m_viewLoaded = false;
    double m_detailsHeight = initialDetailsHeight;
    RepairHealthReportArrowView* m_arrowView;
    VyTView* m_bodyView;
    QWidget* m_headerView;
    QLabel* m_headerIconView;
    QLabel* m_titleLabel;
    RepairHealthReportCloseButton* m_closeButton;
    VyTView* m_dividerView;
    RepairHealthReportCardView* m_beforeCard;
    RepairHealthReportCardView* m_afterCard;
    QLabel* m_actionHintLabel;
    RepairHealthReportActionButton* m_actionButton;
};
