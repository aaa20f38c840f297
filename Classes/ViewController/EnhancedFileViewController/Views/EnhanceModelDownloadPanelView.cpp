/*
 * Lays out the title, bar and percentage as one column, held in the vertical middle by a stretch
 * at each end. The panel does not update its own progress: callers set the bar and the text
 * separately through the accessors. Its place comes from an event filter on the box rather than
 * from a layout.
 */
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelDownloadPanelView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "CustomUI/View/GradientProgressView.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"

namespace {

// Keeps the download panel over the whole right-hand box, whatever panel the box shows.
class CoverBox : public QObject
{
public:
    // Being a child of the cover, the filter is deleted with the panel, and Qt then drops it from
    // the box. It follows once at the start, since the box may already have its geometry.
    CoverBox(QWidget* box, QWidget* cover) : QObject(cover), m_box(box), m_cover(cover) { follow(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            follow();
        // False lets the box handle its own events as usual.
        return false;
    }

private:
    // geometry() is relative to the parent, so this fits only while box and cover share one.
    void follow() { m_cover->setGeometry(m_box->geometry()); }

    QWidget* m_box;
    QWidget* m_cover;
};

} // namespace

EnhanceModelDownloadPanelView::EnhanceModelDownloadPanelView(QWidget* parent, QWidget* box) : TrackingAreaView(parent)
{
    setObjectName(QStringLiteral("downloadView"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addStretch(1);
    m_title = new QLabel(localizedString("Downloading enhancement model, just a moment\u2026"), this);
    m_title->setObjectName(QStringLiteral("downloadTitle"));
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_progress = new GradientProgressView(this);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    m_progress->setFixedHeight(8);
    m_progress->setBackgroundColor(ColorRepair::progressBackgroundColor());
    m_progress->setCornerRadius(4);
    m_progress->setStartColor(QColor(98, 174, 255));
    m_progress->setEndColor(QColor(39, 128, 255));
    m_progress->setIsDrawWhitePoint(false);
    m_progress->setProgress(0);
    layout->addWidget(m_progress);
    m_progressText = new QLabel(QStringLiteral("0%"), this);
    m_progressText->setObjectName(QStringLiteral("downloadProgressText"));
    m_progressText->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_progressText);
    layout->addStretch(1);
    box->installEventFilter(new CoverBox(box, this));
    hide();
}
