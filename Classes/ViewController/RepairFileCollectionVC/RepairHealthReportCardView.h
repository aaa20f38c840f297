#pragma once
// One card of the health report: heading, coloured bar with caption, a box of detail lines with
// status icons, and a preview box. A click on the preview of a repaired file (a file view model
// with a repaired model) closes the way for, then opens, that file's preview sheet. The card is
// 254 points wide and 192 points high plus its details box, whose height the owner sets.
// Main thread.
#include <functional>
#include <memory>

#include <ZuDizudor/VyTView.h>

#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class FileViewModel;
class QLabel;
class RepairHealthReportPreviewView;
class RepairHealthReportProgressView;
class RepairHealthReportStatusRowView;

class RepairHealthReportCardView : public VyTView
{
    Q_OBJECT

public:
    static constexpr double detailTextWidth = 202;
    static constexpr int minimumDetailRowHeight = 16;
    static constexpr int cardHeightWithoutDetails = 192;

    explicit RepairHealthReportCardView(QWidget* parent = nullptr);

    // Run just before the preview sheet opens.
    std::function<void()> onWillPreview;

    // Fills the card and answers the details height the column's lines need.
    int update(const RepairHealthReport::Column& column);
    // Replaces the detail rows and answers the details height they need.
    int rebuildDetails(const QStringList& details, RepairHealthReport::Column::Status status,
                       RepairHealthReport::Column::DetailIconStyle iconStyle);

    int detailsHeight() const { return m_detailsHeight; }
    void setDetailsHeight(int height);

    std::shared_ptr<FileViewModel> previewFile() const { return m_previewFile; }
    // Hover frame and clicks act only for a file that has repaired results.
    bool previewIsActive() const;
    // What a press on the preview does.
    void previewMouseDown();

    QLabel* topTitleLabel() const { return m_topTitleLabel; }
    RepairHealthReportProgressView* progressView() const { return m_progressView; }
    QLabel* detailsTitleLabel() const { return m_detailsTitleLabel; }
    VyTView* detailsView() const { return m_detailsView; }
    QList<RepairHealthReportStatusRowView*> detailRows() const { return m_rows; }
    QLabel* previewTitleLabel() const { return m_previewTitleLabel; }
    RepairHealthReportPreviewView* previewImageView() const { return m_previewImageView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAppearance();
    void layoutDetails();

    QLabel* m_topTitleLabel;
    RepairHealthReportProgressView* m_progressView;
    QLabel* m_detailsTitleLabel;
    VyTView* m_detailsView;
    QWidget* m_detailsStackView;
    QList<RepairHealthReportStatusRowView*> m_rows;
    QList<int> m_rowHeights;
    QLabel* m_previewTitleLabel;
    RepairHealthReportPreviewView* m_previewImageView;
    std::shared_ptr<FileViewModel> m_previewFile;
    int m_detailsHeight = 80;
};
