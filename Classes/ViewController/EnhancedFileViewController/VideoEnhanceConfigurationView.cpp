/*
 * Lays out a column of settings in a scroll area above a fixed bottom bar, and keeps the chosen
 * mode and cloud resolution in step with what is shown. The constructor makes the tiles first,
 * setupLayout() then moves them into titled sections, and only after that are the first mode and
 * preset selected, since those calls need the finished widgets. The cloud tiles stand in the order
 * of VideoEnhanceResolutionPreset::allCases(), and the code relies on this wherever it uses a
 * tile's index to find its preset. The export view and the action button come from the caller, are
 * moved into the layout, and may each be null.
 */
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/Text/ElidingLabel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>

namespace {

constexpr int kColumnWidth = 256;
constexpr int kBottomBarHeight = 73;

QFont systemFont(int size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // A pixel size does not change with the screen's font resolution, so the text keeps its
    // proportion to the fixed tile and row heights.
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

void setTextColor(QLabel* label, const VyTColor& color)
{
    // Changes one role in a copy of the palette, so the label's other colours stay. The colour is
    // resolved at this moment and does not follow a later appearance change; the call has to be
    // repeated for that, as makeSection() does for its titles.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
}

// A hairline of 0.5 points in "dividerLineColor2" along the top edge of the view; the colour is
// read while painting, so it follows the appearance.
class DividerView : public QWidget {
public:
    explicit DividerView(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), ColorRepair::dividerLineColor2().color());
    }
};

// Keeps the cloud row's badge at the row's top-right corner, reaching 4 beyond it on both sides.
// The badge lives in the scroll area's document, since a row clips its own children, and the row
// moves whenever a view between it and the document moves.
class BadgePlacer : public QObject {
public:
    // The row must already sit inside the document, because the parents are walked once, here.
    // Each view on the way up is watched as well as the row: when a section above grows, it is an
    // ancestor that moves, and the row itself gets no event although its place in the document has
    // changed.
    BadgePlacer(QWidget* row, QLabel* badge, QWidget* document) : QObject(badge), m_row(row), m_badge(badge), m_document(document)
    {
        for (QWidget* view = row; view && view != document; view = view->parentWidget())
            view->installEventFilter(this);
    }

    void place()
    {
        if (!m_row || !m_document)
            return; // the panel is being torn down
        // isVisibleTo() asks whether the row would be seen if the document were shown, so the
        // answer is already right while the panel is being built and nothing is on screen.
        const bool shown = m_row->isVisibleTo(m_document);
        m_badge->setVisible(shown);
        if (!shown)
            return;
        const QPoint topRight = m_row->mapTo(m_document, QPoint(m_row->width(), 0));
        // With the row's right edge at x = 268 and its top at y = 300, the badge covers x 248 to
        // 272 and y 296 to 308, which is 4 past the edge and 4 above the top.
        m_badge->setGeometry(topRight.x() - 20, topRight.y() - 4, 24, 12);
        // Badge and content stack are siblings in the document, so the badge has to be on top to
        // cover the row's corner.
        m_badge->raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        // These two arrive when a view is explicitly shown or hidden even if its parent is not on
        // screen, a case in which plain Show and Hide are not sent.
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            place();
            break;
        default:
            break;
        }
        // The events are only observed; the watched view still handles them itself.
        return false;
    }

private:
    QPointer<QWidget> m_row;
    QLabel* m_badge; // owns this object
    QPointer<QWidget> m_document;
};

// Overlay scroll bars: drawn over the column, only while it scrolls, so a bar never narrows the
// 256-point column (a classic bar would cut its right edge off).
class OverlayScrollStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        if (hint == QStyle::SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// A vertical stack of fixed-size views, leading-aligned; hidden views take no space.
QWidget* stack(QWidget* parent, const QList<QWidget*>& views, int spacing)
{
    // The layout moves each view out of its earlier parent and into the box, which owns it from
    // then on. The box is in turn moved into a section by makeSection(), so the parent given here
    // is only its first owner.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view, 0, Qt::AlignLeft);
    return box;
}

} // namespace

VideoEnhanceConfigurationView::VideoEnhanceConfigurationView(EnhanceExportView* autoExportView, VyTButton* actionButton,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoEnhanceConfigurationView"));
    // All tiles and rows start as direct children of this view, so they have an owner until the
    // layout code moves them into their sections.
    for (int i = 0; i < 3; ++i)
        m_modelViews.append(new EnhanceModelView(QRect(), this));
    for (int i = 0; i < 3; ++i)
        m_standardResolutionViews.append(makeResolutionView(QString()));
    for (const VideoEnhanceResolutionPreset preset : VideoEnhanceResolutionPreset::allCases())
        m_cloudResolutionViews.append(makeResolutionView(preset.title()));
    m_qualityModeView = makeModeView(localizedString("Quality first"), QString(), false);
    m_speedModeView = makeModeView(localizedString("Speed first"), QString(), false);
    m_cloudModeView = makeModeView(localizedString("Cloud Enhancement"), QStringLiteral("cloudEnhance_icon"), true);

    m_standardResolutionRow = new QWidget(this);
    m_standardResolutionRow->setObjectName(QStringLiteral("standardResolutionRow"));
    auto* row = new QHBoxLayout(m_standardResolutionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (EnhanceSizeView* tile : m_standardResolutionViews) {
        // Three tiles of 80 and two gaps of 8 make 256, exactly the column width; a wider tile or
        // gap would run past it.
        tile->setFixedSize(80, 54);
        row->addWidget(tile, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    m_cloudResolutionGrid = new QWidget(this);
    m_cloudResolutionGrid->setObjectName(QStringLiteral("cloudResolutionGrid"));
    auto* grid = new QGridLayout(m_cloudResolutionGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int i = 0; i < m_cloudResolutionViews.size(); ++i) {
        // Two tiles of 124 and one gap of 8 again fill the 256 column. The grid is filled row by
        // row: index 2 goes to row 1, column 0 and index 3 to row 1, column 1.
        m_cloudResolutionViews.at(i)->setFixedSize(124, 54);
        grid->addWidget(m_cloudResolutionViews.at(i), i / 2, i % 2, Qt::AlignLeft | Qt::AlignTop);
    }

    // The starting width is the 256 column plus the document's margins of 12 on both sides.
    resize(280, 680);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setupLayout(autoExportView, actionButton);
    // This also writes the cloud flag in Utilities, so creating the view sets that flag to false.
    setMode(VideoEnhanceMode::quality);
    // The grid is hidden at this point, but a preset is chosen anyway so that a switch to cloud
    // mode finds one selected.
    selectCloudResolution(VideoEnhanceResolutionPreset::scale2);
}

void VideoEnhanceConfigurationView::setupLayout(EnhanceExportView* autoExportView, VyTButton* actionButton)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setWidgetResizable(true); // the document is as wide as the visible area and at least as tall
    m_scrollView->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    // setStyle() does not take ownership, so the scroll area is made the style's parent. A style
    // set on a widget is not passed on to its children, which is why the scroll bar is given it
    // separately.
    auto* overlay = new OverlayScrollStyle;
    overlay->setParent(m_scrollView);
    m_scrollView->setStyle(overlay);
    m_scrollView->verticalScrollBar()->setStyle(overlay);

    // Qt counts from the top already: a plain widget serves as the top-aligned document.
    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("documentView"));
    document->setAutoFillBackground(false);
    auto* documentLayout = new QVBoxLayout(document);
    documentLayout->setContentsMargins(12, 20, 12, 16);
    documentLayout->setSpacing(0);
    documentLayout->addWidget(makeContentStack(autoExportView), 0, Qt::AlignLeft | Qt::AlignTop);
    // Takes up the spare height when the content is shorter than the visible area.
    documentLayout->addStretch(1);
    m_scrollView->setWidget(document);
    root->addWidget(m_scrollView, 1);

    // Made after the content stack is in the document, because BadgePlacer needs the cloud row's
    // full chain of parents. The badge is in no layout; its geometry comes from place() alone.
    auto* badge = new QLabel(document);
    badge->setObjectName(QStringLiteral("cloudEnhanceTag"));
    // The badge covers part of the cloud row, and a press there has to reach the row beneath it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("cloudEnhance_tag"))));
    badge->setScaledContents(true);
    (new BadgePlacer(m_cloudModeView, badge, document))->place();

    m_bottomBar = new DividerView(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setFixedHeight(kBottomBarHeight);
    auto* bar = new QVBoxLayout(m_bottomBar);
    bar->setContentsMargins(12, 0, 12, 20);
    bar->setSpacing(0);
    // The stretch pushes the button down to the bottom margin: a button 40 high would have 20
    // below it and 73 - 20 - 40 = 13 above.
    bar->addStretch(1);
    if (actionButton) {
        actionButton->setParent(m_bottomBar);
        VyTButtonCustom::setWidthFromEdges(*actionButton, true); // 12 from each side
        bar->addWidget(actionButton);
        // Changing a widget's parent hides it, so it has to be shown again explicitly.
        actionButton->show();
    }
    root->addWidget(m_bottomBar);
}

QWidget* VideoEnhanceConfigurationView::makeContentStack(EnhanceExportView* autoExportView)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentStack"));
    // Holds the stack at the height its layout asks for, so it grows and shrinks with the rows
    // that are shown instead of spreading over a tall document.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    for (EnhanceModelView* tile : m_modelViews)
        tile->setFixedSize(kColumnWidth, 44);
    const QList<QWidget*> models(m_modelViews.begin(), m_modelViews.end());
    layout->addWidget(makeSection(localizedString("AI Model"), stack(content, models, 12)), 0, Qt::AlignLeft);

    m_qualityModeView->setFixedSize(kColumnWidth, 38);
    m_speedModeView->setFixedSize(kColumnWidth, 38);
    m_cloudModeView->setFixedSize(kColumnWidth, 44);
    layout->addWidget(makeSection(localizedString("AI Enhance"),
                                  stack(content, {m_qualityModeView, m_speedModeView, m_cloudModeView}, 8)),
                      0, Qt::AlignLeft);

    // Both resolution blocks share this section, and setMode() hides one of them. The section's
    // height therefore follows the one in view, and the spacing of 0 leaves no gap for the other.
    layout->addWidget(makeSection(localizedString("Resolution"),
                                  stack(content, {m_standardResolutionRow, m_cloudResolutionGrid}, 0)),
                      0, Qt::AlignLeft);

    auto* divider = new DividerView(content);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedSize(kColumnWidth, 1); // a widget is whole points high: the line is 0.5 of it
    layout->addWidget(divider, 0, Qt::AlignLeft);

    if (autoExportView) {
        autoExportView->setParent(content);
        // Only the width is fixed; the export view's height is left to its own size hint and
        // policy.
        autoExportView->setFixedWidth(kColumnWidth);
        layout->addWidget(autoExportView, 0, Qt::AlignLeft);
        // Needed for the same reason as with the action button: setParent() has hidden the view.
        autoExportView->show();
    }
    return content;
}

QWidget* VideoEnhanceConfigurationView::makeSection(const QString& title, QWidget* content)
{
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* titleLabel = new ElidingLabel(section);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents, false); // it shows its tool tip
    titleLabel->setText(title);
    titleLabel->setToolTip(title);
    titleLabel->setFont(systemFont(14, QFont::DemiBold));
    titleLabel->setFixedWidth(kColumnWidth);
    setTextColor(titleLabel, ColorRepair::fontColor1());
    // The title's palette holds a resolved colour, so it is set again at each appearance change.
    // The label is the connection's context object, so the connection ends when the label is
    // deleted.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, titleLabel,
            [titleLabel](bool) { setTextColor(titleLabel, ColorRepair::fontColor1()); });
    layout->addWidget(titleLabel, 0, Qt::AlignLeft);
    content->setParent(section);
    layout->addWidget(content, 0, Qt::AlignLeft);
    return section;
}

EnhanceSizeView* VideoEnhanceConfigurationView::makeResolutionView(const QString& title)
{
    auto* tile = new EnhanceSizeView(QRect(), this);
    auto* layout = new QVBoxLayout(tile);
    // In a tile 54 high, the margins and the spacing leave 54 - 8 - 7 - 1 = 38 for the two lines
    // of text.
    layout->setContentsMargins(4, 8, 4, 7);
    layout->setSpacing(1);

    auto* titleLabel = new ElidingLabel(tile);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(systemFont(14));
    titleLabel->setText(title);
    setTextColor(titleLabel, ColorRepair::fontColor1());
    // The size text starts empty; for the cloud tiles updateSourceSize() fills it in later.
    auto* sizeLabel = new ElidingLabel(tile);
    sizeLabel->setAlignment(Qt::AlignCenter);
    // Cutting in the middle keeps the first digits of the width and the last digits of the height
    // readable when the text is too long.
    sizeLabel->setElideMode(Qt::ElideMiddle);
    sizeLabel->setFont(systemFont(12));
    setTextColor(sizeLabel, ColorRepair::fontColor3());
    layout->addWidget(titleLabel);
    layout->addWidget(sizeLabel);
    layout->addStretch(1);
    // The tile restyles both with its selection from now on.
    tile->setTitleLabel(titleLabel);
    tile->setSizeLabel(sizeLabel);
    return tile;
}

EnhanceModeSelectView* VideoEnhanceConfigurationView::makeModeView(const QString& title, const QString& placeholderImage,
                                                                   bool showsNewBadge)
{
    Q_UNUSED(showsNewBadge) // the badge sits outside the row: setupLayout places it over the cloud row
    auto* modeRow = new EnhanceModeSelectView(QRect(), this);
    modeRow->setToolTip(title); // the title label lets the pointer through to the row
    auto* layout = new QHBoxLayout(modeRow);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(6);

    auto* titleLabel = new ElidingLabel(modeRow);
    titleLabel->setFont(systemFont(14));
    titleLabel->setText(title);
    setTextColor(titleLabel, ColorRepair::modelTextColor());
    layout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // An empty name gives a row without an icon widget, so no space is kept for one. A name whose
    // picture cannot be loaded still gets its empty 20-point square.
    if (!placeholderImage.isEmpty()) {
        auto* icon = new QLabel(modeRow);
        icon->setObjectName(QStringLiteral("modeIcon"));
        icon->setFixedSize(20, 20);
        icon->setAlignment(Qt::AlignCenter);
        const QImage image = imageNamed(placeholderImage);
        if (!image.isNull()) {
            // Scaled proportionally, up or down, to fit the 20-point square.
            QPixmap pixmap = QPixmap::fromImage(image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // At a ratio of 2 the 40 pixels are drawn as 20 points, which keeps the icon sharp on
            // high-density screens. A 60 x 30 picture is scaled to 40 x 20 pixels and appears as
            // 20 x 10 points.
            pixmap.setDevicePixelRatio(2);
            icon->setPixmap(pixmap);
        }
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }
    // Keeps the title and the icon together at the left edge of the row.
    layout->addStretch(1);
    modeRow->setTitleLabel(titleLabel);
    return modeRow;
}

// ---- State -------------------------------------------------------------------------------------

void VideoEnhanceConfigurationView::setMode(VideoEnhanceMode mode)
{
    // A request for cloud while it is unavailable is replaced by quality, not ignored, so the mode
    // can differ from the argument after this call. All later steps use the effective mode for
    // that reason.
    const VideoEnhanceMode effective =
        mode == VideoEnhanceMode::cloud && !m_isCloudModeAvailable ? VideoEnhanceMode(VideoEnhanceMode::quality) : mode;
    m_selectedMode = effective;
    Utilities::setIsCloudEnhance(effective == VideoEnhanceMode::cloud);
    // Rows and grid first, the newly selected row last: its delegate already sees the whole state.
    m_standardResolutionRow->setHidden(effective == VideoEnhanceMode::cloud);
    m_cloudResolutionGrid->setHidden(effective != VideoEnhanceMode::cloud);
    const std::pair<EnhanceModeSelectView*, VideoEnhanceMode> rows[] = {
        {m_qualityModeView, VideoEnhanceMode::quality},
        {m_speedModeView, VideoEnhanceMode::speed},
        {m_cloudModeView, VideoEnhanceMode::cloud},
    };
    // Two passes clear the old row before the new one is set, whatever their order in the table.
    // In a change from cloud to quality, a single pass would select quality while cloud was still
    // marked.
    for (const auto& [row, rowMode] : rows) {
        if (rowMode != effective)
            row->setIsSelected(false);
    }
    for (const auto& [row, rowMode] : rows) {
        if (rowMode == effective)
            row->setIsSelected(true);
    }
}

void VideoEnhanceConfigurationView::setCloudModeAvailable(bool available)
{
    m_isCloudModeAvailable = available;
    // Hiding the row also hides its badge, through the events BadgePlacer watches. When cloud
    // becomes available again only the row returns; the selected mode stays as it is.
    m_cloudModeView->setHidden(!available);
    // Cloud must not stay selected behind a hidden row. setMode() also brings back the standard
    // resolutions and clears the flag in Utilities.
    if (!available && m_selectedMode == VideoEnhanceMode::cloud)
        setMode(VideoEnhanceMode::quality);
}

void VideoEnhanceConfigurationView::selectCloudResolution(VideoEnhanceResolutionPreset preset)
{
    // Stored before the tiles change, so code that reacts to a tile's selection already reads the
    // new preset. The mode is not touched, and the call works while the grid is hidden.
    m_selectedCloudResolution = preset;
    const QList<VideoEnhanceResolutionPreset> presets = VideoEnhanceResolutionPreset::allCases();
    for (int i = 0; i < m_cloudResolutionViews.size(); ++i) {
        // The other tiles are cleared first and the chosen one is set last, the same order as in
        // setMode().
        if (presets.at(i) != preset)
            m_cloudResolutionViews.at(i)->setIsSelected(false);
    }
    for (int i = 0; i < m_cloudResolutionViews.size(); ++i) {
        if (presets.at(i) == preset)
            m_cloudResolutionViews.at(i)->setIsSelected(true);
    }
}

std::optional<VideoEnhanceResolutionPreset> VideoEnhanceConfigurationView::cloudResolutionPreset(const EnhanceSelectView* view) const
{
    // Only addresses are compared and the view is not dereferenced, so null, a standard tile or a
    // mode row simply gives no preset.
    for (int i = 0; i < m_cloudResolutionViews.size(); ++i) {
        if (static_cast<const EnhanceSelectView*>(m_cloudResolutionViews.at(i)) == view)
            return VideoEnhanceResolutionPreset::allCases().at(i);
    }
    return std::nullopt;
}

void VideoEnhanceConfigurationView::updateSourceSize(const QSizeF& size)
{
    // Fractions are cut off, not rounded: 1919.9 becomes 1919. An infinite or NaN side becomes 0,
    // and it is tested first because converting such a value to an integer is undefined.
    const auto whole = [](double side) { return std::isfinite(side) ? qint64(std::trunc(side)) : qint64(0); };
    const QList<VideoEnhanceResolutionPreset> presets = VideoEnhanceResolutionPreset::allCases();
    for (int i = 0; i < m_cloudResolutionViews.size(); ++i) {
        const QSizeF output = presets.at(i).outputSize(size);
        // A tile without a size label is skipped. For an output of 1920 by 1080 the text is
        // "1920x1080".
        if (QLabel* label = m_cloudResolutionViews.at(i)->sizeLabel())
            label->setText(QStringLiteral("%1x%2").arg(whole(output.width())).arg(whole(output.height())));
    }
}
