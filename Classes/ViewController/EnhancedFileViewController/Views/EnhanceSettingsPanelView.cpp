/*
 * Builds the settings column once, from the constructor: four build steps append to one vertical
 * layout, so the order of their calls is the order on screen. Each step makes its widgets as
 * children of the panel, names them and keeps the pointers that the accessors hand out. Label
 * texts and signal connections are not set up here; the panel only supplies the widgets. Apart
 * from that, a static lookup turns a sample file's base name into the index of a model tile.
 */
#include "ViewController/EnhancedFileViewController/Views/EnhanceSettingsPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// Hands the widget back with its own type, so it can be created, named and stored in one
// expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The application's sample files preselect the model they were made to show.
struct SampleRow
{
    const char* baseName;
    int tile;
};

// The tile values index m_models, so they stay within 0 to 2. Keep the array's size equal to the
// number of rows: with fewer rows the rest would hold a null name and tile 0, which an empty base
// name would match.
constexpr std::array<SampleRow, 12> kSampleRows{{
    {"VideoEnhance1", 0},
    {"VideoColorizer1", 0},
    {"VideoColorizer2", 0},
    {"PhotoEnhance1", 0},
    {"PhotoColorizer1", 0},
    {"PhotoColorizer2", 0},
    {"VideoEnhance2", 1},
    {"VideoColorizer3", 1},
    {"PhotoEnhance2", 1},
    {"PhotoColorizer3", 1},
    {"VideoEnhance3", 2},
    {"PhotoEnhance3", 2},
}};

} // namespace

int EnhanceSettingsPanelView::sampleModelTile(const QString& baseName)
{
    // The match is exact and case-sensitive: "PhotoEnhance2" gives 1, while "photoenhance2" or
    // "PhotoEnhance2.jpg" falls through to -1.
    for (const SampleRow& row : kSampleRows) {
        if (baseName == QLatin1String(row.baseName))
            return row.tile;
    }
    return -1;
}

EnhanceSettingsPanelView::EnhanceSettingsPanelView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("setupView"));
    // Constructing the layout with the panel as parent installs it, which is how the build steps
    // find it through layout(). It must come before them, and it must stay a QVBoxLayout for their
    // static_cast to hold.
    new QVBoxLayout(this);
    buildModels();
    buildSizes();
    buildModes();
    buildFooter();
}

void EnhanceSettingsPanelView::buildModels()
{
    auto* setup = static_cast<QVBoxLayout*>(layout());
    m_setupLabel = named(new QLabel(this), "setupLabel");
    setup->addWidget(m_setupLabel);
    const char* names[] = {"model1", "model2", "model3"};
    // The position in this array is the index that modelTile() takes and sampleModelTile()
    // returns, so the names and the tiles must keep the same order.
    for (int i = 0; i < 3; ++i)
        m_models[i] = named(new EnhanceModelView(this), names[i]);
    // The tiles and the file card draw themselves and have no size of their own.
    for (EnhanceModelView* tile : m_models) {
        tile->setFixedHeight(44);
        setup->addWidget(tile);
    }
}

void EnhanceSettingsPanelView::buildSizes()
{
    auto* setup = static_cast<QVBoxLayout*>(layout());
    m_pixelLabel = named(new QLabel(this), "pixelLabel");
    setup->addWidget(m_pixelLabel);
    auto* sizes = new QHBoxLayout;
    const char* names[] = {"pixelx1View", "pixelx2View", "pixelx4View"};
    for (int i = 0; i < 3; ++i) {
        // The tile does not create its labels: they are made as its children, placed in its layout
        // and then handed over. Each setter restyles at once, so the labels have the unselected
        // look from the start.
        auto* tile = named(new EnhanceSizeView(this), names[i]);
        auto* tileLayout = new QVBoxLayout(tile);
        auto* title = new QLabel(tile);
        auto* size = new QLabel(tile);
        tileLayout->addWidget(title);
        tileLayout->addWidget(size);
        tile->setTitleLabel(title);
        tile->setSizeLabel(size);
        sizes->addWidget(tile);
        m_sizes[i] = tile;
    }
    setup->addLayout(sizes);
    m_customPixelView = named(new QWidget(this), "customPixelView");
    // The place for the custom size starts empty. Its layout has no margins, so whatever is added
    // later gets the whole area.
    new QVBoxLayout(m_customPixelView);
    m_customPixelView->layout()->setContentsMargins(0, 0, 0, 0);
    // The chooser's tile has no size of its own either: two rows of text and fields.
    m_customPixelView->setFixedHeight(64);
    setup->addWidget(m_customPixelView);
}

void EnhanceSettingsPanelView::buildModes()
{
    auto* setup = static_cast<QVBoxLayout*>(layout());
    m_modeLabel = named(new QLabel(this), "modeLabel");
    setup->addWidget(m_modeLabel);
    auto* modes = new QHBoxLayout;
    // Both mode tiles are built the same way. The tiles have the panel as parent from the start,
    // so they can go into the row before the row itself joins the panel's layout.
    const auto modeTile = [this, modes](const char* name) {
        auto* tile = named(new EnhanceModeSelectView(this), name);
        auto* tileLayout = new QVBoxLayout(tile);
        auto* title = new QLabel(tile);
        tileLayout->addWidget(title);
        tile->setTitleLabel(title);
        modes->addWidget(tile);
        return tile;
    };
    m_qualityFirstView = modeTile("qualityFirstView");
    m_speedFirstView = modeTile("speedFirstVIew");
    setup->addLayout(modes);
}

void EnhanceSettingsPanelView::buildFooter()
{
    auto* setup = static_cast<QVBoxLayout*>(layout());
    m_itemView = named(new EnhanceItemView(this), "itemView");
    m_itemView->setFixedSize(112, 76);
    setup->addWidget(m_itemView);
    m_autoExportView = named(new EnhanceExportView(this), "autoExportView");
    setup->addWidget(m_autoExportView);
    m_enhanceExportBtn = named(new VyTButton(this), "enhanceExportBtn");
    setup->addWidget(m_enhanceExportBtn);
    m_enhanceCountText = named(new QLabel(this), "enhanceCountText");
    setup->addWidget(m_enhanceCountText);
    // The stretch takes the spare height, which keeps the controls packed at the top when the
    // panel is taller than they need.
    setup->addStretch(1);
    // Covers the settings while a stopped job winds down, so nothing can be started under it.
    m_enhanceStopMaskView = named(new QWidget(this), "enhanceStopMaskView");
    // A plain child widget paints no background of its own, so the settings would show through
    // without the fill. The mask is not in the layout, which therefore neither positions nor sizes
    // it, and being created after its siblings it stacks above them.
    m_enhanceStopMaskView->setAttribute(Qt::WA_NoSystemBackground, false);
    m_enhanceStopMaskView->setAutoFillBackground(true);
    // As a child of the mask, the text appears and disappears with it.
    m_enhanceStopText = named(new QLabel(m_enhanceStopMaskView), "enhanceStopText");
    // An explicit hide keeps the mask hidden when the panel itself is shown; it takes a show() on
    // the mask to bring it up.
    m_enhanceStopMaskView->hide();
}
