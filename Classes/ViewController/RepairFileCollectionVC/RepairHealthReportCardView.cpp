/*
 * Shows one report column and works out how much room its detail lines need. Filling the card is a
 * two-step exchange: update() sets the texts, bar, preview and rows and returns a details height,
 * but the card keeps its old size until the owner passes a height to setDetailsHeight(). All
 * positions below the details box derive from that stored height. Pointer events on the preview
 * come back through callbacks, which act only while the current file has a repaired model.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCardView.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>

#include <ZuDizudor/VyTDarkMode.h>

#include <cmath>

#include "Manager/GA/GABuriedManager.h"
#include "Model/FileViewModel.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportProgressView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusRowView.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {
constexpr int kWidth = 254;
constexpr int kInset = 12;
constexpr int kStackSpacing = 8;

QLabel* heading(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(RepairHealthReportPalette::font(12, QFont::DemiBold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The width is the fixed 254 - 24 = 230 rather than the label's own, so this works before the
// first layout. The label's font must already be set, since it decides where the text is cut. The
// uncut text stays readable in the "fullText" property.
void setElided(QLabel* label, const QString& text)
{
    label->setToolTip(QString());
    label->setProperty("fullText", text);
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, kWidth - 2 * kInset));
}
} // namespace

RepairHealthReportCardView::RepairHealthReportCardView(QWidget* parent)
    : VyTView(parent)
    , m_topTitleLabel(heading("topTitleLabel", this))
    , m_progressView(new RepairHealthReportProgressView(this))
    , m_detailsTitleLabel(heading("detailsTitleLabel", this))
    , m_detailsView(new VyTView(this))
    , m_detailsStackView(new QWidget(m_detailsView))
    , m_previewTitleLabel(heading("previewTitleLabel", this))
    , m_previewImageView(new RepairHealthReportPreviewView(this))
{
    setCornerRadius(8);
    m_detailsView->setObjectName(QStringLiteral("detailsView"));
    m_detailsView->setCornerRadius(6);
    m_previewImageView->setObjectName(QStringLiteral("previewImageView"));
    applyAppearance();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] { applyAppearance(); });

    m_previewImageView->setMouseEntered([this] {
        if (previewIsActive())
            m_previewImageView->setHighlighted(true);
    });
    m_previewImageView->setMouseExited([this] {
        if (previewIsActive())
            m_previewImageView->setHighlighted(false);
    });
    m_previewImageView->setMouseDown([this] { previewMouseDown(); });
    // With the initial details height of 80 the card starts at 192 + 80 = 272 high.
    resize(kWidth, cardHeightWithoutDetails + m_detailsHeight);
}

// Labels keep the palette they were given, so the colours are pushed again on each appearance
// change and after rows are rebuilt.
void RepairHealthReportCardView::applyAppearance()
{
    setBackgroundColor(RepairHealthReportPalette::cardBackground());
    m_detailsView->setBackgroundColor(RepairHealthReportPalette::detailsBackground());
    for (QLabel* label : {m_topTitleLabel, m_detailsTitleLabel, m_previewTitleLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, RepairHealthReportPalette::primaryText());
        label->setPalette(palette);
    }
    for (RepairHealthReportStatusRowView* row : m_rows) {
        QPalette palette = row->textLabel()->palette();
        palette.setColor(QPalette::WindowText, RepairHealthReportPalette::secondaryText());
        row->textLabel()->setPalette(palette);
    }
    // Qualified because update(const Column&) hides QWidget's update() in this class.
    QWidget::update();
}

int RepairHealthReportCardView::update(const RepairHealthReport::Column& column)
{
    setElided(m_topTitleLabel, column.title);
    setElided(m_detailsTitleLabel, column.detailsTitle);
    setElided(m_previewTitleLabel, column.previewTitle);

    m_progressView->setProgress(column.progress);
    m_progressView->setStatus(column.status);
    m_progressView->setText(column.progressText);

    m_previewImageView->setContent(column.previewImage, column.previewPlaceholderImage, column.showsVideoPlayOverlay,
                                   column.showsPreviewFailureState);
    m_previewFile = column.previewFile;
    m_previewImageView->setHandCursor(m_previewFile != nullptr);
    // The exit callback ignores an inactive preview, so a frame left from the previous file would
    // otherwise stay on.
    if (!previewIsActive())
        m_previewImageView->setHighlighted(false);

    return rebuildDetails(column.details, column.status, column.detailIconStyle);
}

// Deletes the old rows at once, so pointers taken earlier from detailRows() become invalid.
// Heights of 16, 28 and 16 give 60, plus 16 for the space above and below and 2 * 8 for the gaps:
// 92.
int RepairHealthReportCardView::rebuildDetails(const QStringList& details, RepairHealthReport::Column::Status status,
                                               RepairHealthReport::Column::DetailIconStyle iconStyle)
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_rowHeights.clear();
    const QFontMetricsF metrics(RepairHealthReportPalette::font(11));
    double sum = 0;
    for (const QString& line : details) {
        auto* row = new RepairHealthReportStatusRowView(status, iconStyle, m_detailsStackView);
        row->setText(line);
        // The height limit of 1e6 leaves only the width to force wrapping. The label font is not
        // consulted, so the row's text must use the same 11-pixel font for the height to fit.
        const QRectF measured = metrics.boundingRect(QRectF(0, 0, detailTextWidth, 1e6), Qt::TextWordWrap, line);
        const int height = qMax(minimumDetailRowHeight, int(std::ceil(measured.height())));
        m_rows << row;
        m_rowHeights << height;
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        row->show();
        sum += height;
    }
    // The new rows have no text colour from this card yet; this gives it to them.
    applyAppearance();
    layoutDetails();
    // Without this case the gap term would count minus one gap and the result would be 8 instead
    // of 16.
    if (details.isEmpty())
        return 16;
    return int(std::ceil(sum + 16 + kStackSpacing * (details.size() - 1)));
}

void RepairHealthReportCardView::setDetailsHeight(int height)
{
    m_detailsHeight = height;
    resize(kWidth, cardHeightWithoutDetails + height);
    // Qt sends no resize event when the size is unchanged and delays it while the widget is
    // hidden, so the layout is run directly. Null is fine because the handler never reads the
    // event.
    resizeEvent(nullptr);
}

bool RepairHealthReportCardView::previewIsActive() const
{
    return m_previewFile && m_previewFile->repairedModel();
}

void RepairHealthReportCardView::previewMouseDown()
{
    if (!previewIsActive())
        return;
    // Local copies keep the file and its path usable even if onWillPreview gives the card another
    // file or closes the report. No member is touched after that callback, and new code below it
    // should keep to this.
    const auto file = m_previewFile;
    const QString path = file->filePath();
    // Every listed file has a path; without one there is nothing to preview.
    if (path.isEmpty())
        return;
    if (onWillPreview)
        onWillPreview();
    const QFileInfo info(path);
    GABuriedManager::defaultManager().clickPreviewGA({info.fileName(), info.suffix(), file->fileSize(),
                                                      file->status() == 6 ? QStringLiteral("Advanced") : QStringLiteral("Fast"),
                                                      QStringLiteral("Report")});
    auto* sheet = new FilePreviewWindowController;
    sheet->setHideAIActionButtons(true);
    sheet->setIsRepairReportEntry(true);
    sheet->beginSheet(file);
}

// With a details height of 80 the box spans 86 to 166, the preview heading starts at 178 and the
// preview spans 200 to 260, leaving 12 below in a card of 272. Changing an offset here means
// changing cardHeightWithoutDetails too.
void RepairHealthReportCardView::resizeEvent(QResizeEvent*)
{
    const int w = width() - 2 * kInset;
    m_topTitleLabel->setGeometry(kInset, 12, w, 18);
    m_progressView->setGeometry(kInset, 34, w, 18);
    m_detailsTitleLabel->setGeometry(kInset, 64, w, 18);
    m_detailsView->setGeometry(kInset, 86, w, m_detailsHeight);
    m_previewTitleLabel->setGeometry(kInset, 86 + m_detailsHeight + 12, w, 18);
    m_previewImageView->setGeometry(kInset, 86 + m_detailsHeight + 34, w, 60);
    layoutDetails();
}

void RepairHealthReportCardView::layoutDetails()
{
    // The stack: 8 from the box's top, 6 from both sides, rows 8 apart.
    const int w = qMax(0, m_detailsView->width() - 12);
    m_detailsStackView->setGeometry(6, 8, w, qMax(0, m_detailsView->height() - 8));
    int y = 0;
    // m_rows and m_rowHeights are parallel lists, filled together in rebuildDetails(), so one
    // index serves both.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setGeometry(0, y, w, m_rowHeights[i]);
        y += m_rowHeights[i] + kStackSpacing;
    }
}
