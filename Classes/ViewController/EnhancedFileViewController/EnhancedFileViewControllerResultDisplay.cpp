// What the workspace's preview box shows and when: the source photo, the split and side-by-side
// comparison of a photo result with both sizes, the source video; the comparison buttons; and the
// model description card shown when the pointer rests on a model tile. The panels themselves are
// EnhancePreviewBoxView's.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>

#include <algorithm>
#include <chrono>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerPrivate.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// Fills the preview box and the controls around it for the file's source and for its result.
// buildResultControls makes the widgets that setUpResultDisplay then dresses and wires for
// hovering, so the build comes first. updateFileInfo puts the page back to an untouched source;
// after a photo run showImageEnhancementResult opens the comparison, and the two button slots
// switch between the side-by-side and the split view. Those slots read the current row's file and
// m_job afresh at each click. The description card runs apart from all this, driven by the three
// hover flags.
constexpr std::chrono::milliseconds kHoverDelay{500};

// Hands the widget back with its own type, so making, naming and storing it fit in one statement.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Takes a null label because tipsTextLabel() searches for its label and may find none.
void setText(QLabel* label, const QString& text)
{
    if (label)
        label->setText(text);
}

} // namespace

// ---- Building --------------------------------------------------------------------------------

void EnhancedFileViewController::buildResultControls()
{
    // The comparison buttons close the zoom bar, behind a thin divider line.
    auto* bar = static_cast<QHBoxLayout*>(m_zoomView->layout());
    m_zoomDivieLine = named(new QWidget(m_zoomView), "zoomDivieLine");
    m_zoomDivieLine->setFixedSize(1, 16);
    // A plain QWidget paints no background of its own; without this the palette colour set below
    // would not show.
    m_zoomDivieLine->setAutoFillBackground(true);
    QPalette palette = m_zoomDivieLine->palette();
    // Alpha 40 of 255 is about 16 % black, which lets the bar show through the line.
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
    m_zoomDivieLine->setPalette(palette);
    m_subfieldBtn = named(new VyTButton(m_zoomView), "subfieldBtn");
    m_splitBtn = named(new VyTButton(m_zoomView), "splitBtn");
    for (VyTButton* button : {m_subfieldBtn, m_splitBtn})
        button->setFixedSize(28, 28);
    // The order of these calls is the order on screen: divider, side-by-side button, split button.
    bar->addWidget(m_zoomDivieLine);
    bar->addWidget(m_subfieldBtn);
    bar->addWidget(m_splitBtn);
    // Called once all three widgets exist, since it touches each of them; it also sets the bar's
    // reserved room to 0.
    setComparisonButtonsShown(false);
    connect(m_subfieldBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imagePreviewMode1BtnClick);
    connect(m_splitBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imagePreviewMode2BtnClick);

    // The description card floats over the page, left of the settings.
    m_modelSpecifyView = named(new EnhanceModelSpecifyView(this), "modelSpecifyView");
    // The card stays hidden until the delayed call in configureHover shows it.
    m_modelSpecifyView->hide();
}

// Expects the widgets of buildResultControls. A tile may be missing, as configureHover skips null,
// and a video page may have no file yet, as showSourceVideo turns a null file into an empty path.
void EnhancedFileViewController::setUpResultDisplay()
{
    // A delayed card still pending from before finds its flag false and does not open.
    m_isHoverModel1 = m_isHoverModel2 = m_isHoverModel3 = false;
    // A negative type is raised to 0 first: cast directly, -1 would become 18446744073709551615.
    m_modelSpecifyView->setFileType(quint64(std::max<qint64>(0, m_fileType)));
    m_modelSpecifyView->hide();
    configureHover(m_model1, 1);
    configureHover(m_model2, 2);
    configureHover(m_model3, 3);
    const auto states = [](const QString& name) {
        // The fourth state reuses the plain image, so "enhanceView.imgPreview1" needs three
        // pictures: plain, _hover and _selected.
        return buttonImages({name, name + QStringLiteral("_hover"), name + QStringLiteral("_selected"), name});
    };
    m_subfieldBtn->setButtonStateImages(states(QStringLiteral("enhanceView.imgPreview1")));
    m_splitBtn->setButtonStateImages(states(QStringLiteral("enhanceView.imgPreview2")));
    setComparisonButtonsShown(false);
    if (isImageType())
        m_previewBox->setCurrentWidget(m_previewBox->previewBoxView());
    else
        showSourceVideo(fileAt(0));
}

// Searches the tips view's children on each call, so the result can be null.
QLabel* EnhancedFileViewController::tipsTextLabel() const
{
    return m_tipsView->findChild<QLabel*>();
}

// ---- Showing a file and its result -----------------------------------------------------------

void EnhancedFileViewController::updateFileInfo()
{
    // Without a file nothing below runs and the page keeps what it showed.
    const std::shared_ptr<FileModel> file = fileAt(0);
    if (!file)
        return;
    const QSizeF size = file->size();
    QImage thumbnail = file->thumbnail();
    m_itemView->setImage(thumbnail.isNull() ? imageNamed(QStringLiteral("photoMissImage")) : thumbnail);
    showSourceSizes(size);
    file->setSelectedModel(m_traits->defaultModel);
    m_enhancingInfo1->setText(QFileInfo(file->filePath()).fileName());
    // Presets the double size: a 1920 x 1080 source gets an item of 3840 x 2160 with factor 2.
    // showImageEnhancementResult later takes the "After" caption from this item.
    file->setSizeItem(ImageSizeSelectItem::itemWithSize(size * 2, 2));
    if (isImageType()) {
        m_previewBox->setCurrentWidget(m_previewBox->previewBoxView());
        openImageView(m_previewBox->originImg(), file->filePath());
    } else {
        showSourceVideo(file);
    }
    // Watermark, tips and comparison buttons belong to a result; hiding them here keeps those of
    // the previous file from staying over the new source.
    m_watermark->hide();
    m_tipsView->hide();
    setComparisonButtonsShown(false);
    m_enhanceExportBtn->setText(localizedString(m_traits->startTitleKey));
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    // One button both starts and exports. This property and the title change together, here and in
    // presentEnhancementResult, which sets it to true.
    m_enhanceExportBtn->setProperty("exportAction", false);
    m_enhanceCountText->setText(QStringLiteral("0/1"));
}

// For a source of 800 x 600 the three tiles read 800 x 600, 1600 x 1200 and 3200 x 2400. The video
// settings view gets the unscaled size and may not exist.
void EnhancedFileViewController::showSourceSizes(const QSizeF& size)
{
    m_pixelx1View->sizeLabel()->setText(pixelText(size));
    m_pixelx2View->sizeLabel()->setText(pixelText(size * 2));
    m_pixelx4View->sizeLabel()->setText(pixelText(size * 4));
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->updateSourceSize(size);
}

// Takes both pictures from m_job, so it must run while the finished job is still set; without a
// job or an input path the preview stays unchanged.
void EnhancedFileViewController::showImageEnhancementResult()
{
    if (!m_job || m_job->inpath().isEmpty())
        return;
    m_previewBox->showComparison(m_job->inpath(), m_job->outpath());
    setText(tipsTextLabel(), localizedString("Click Save to get the enhanced photo without watermark."));
    m_tipsView->show();
    m_watermark->show();
    m_zoomView->show();
    setComparisonButtonsShown(true);
    const std::shared_ptr<FileModel> first = fileAt(0);
    const std::shared_ptr<FileModel> current = fileAt(m_currentRow);
    const QSizeF source = first ? first->size() : QSizeF();
    // The size item chosen for the row decides the caption. If there is none, the source size
    // doubled stands in, matching the preset of updateFileInfo.
    const QSizeF result = current && current->sizeItem() ? current->sizeItem()->size() : source * 2;
    m_previewBox->setComparisonCaptions(localizedString("Before"), pixelText(source), localizedString("After"), pixelText(result));
}

void EnhancedFileViewController::setComparisonButtonsShown(bool shown)
{
    m_subfieldBtn->setVisible(shown);
    m_splitBtn->setVisible(shown);
    m_zoomDivieLine->setVisible(shown);
    // The reserved room follows the visibility: 86 with the buttons, 0 without.
    m_zoomInTrailConst = shown ? kComparisonButtonsRoom : 0;
}

void EnhancedFileViewController::imagePreviewMode1BtnClick()
{
    // The side-by-side view comes to the front first, then its two panes are loaded.
    // updateTableSelectionImage resets the zoom steps, and the text is set to 100% to agree with
    // them.
    m_previewBox->setCurrentWidget(m_previewBox->previewSubfieldView());
    updateTableSelectionImage();
    zoomText()->setText(QStringLiteral("100%"));
    refreshIKImageView();
}

void EnhancedFileViewController::imagePreviewMode2BtnClick()
{
    zoomText()->setText(QStringLiteral("100%"));
    // The source side comes from the job, the result side from the row's file; either one missing
    // is passed as an empty path.
    const std::shared_ptr<FileModel> current = fileAt(m_currentRow);
    // Without a result path the background stays as it was.
    m_previewBox->showSplit(m_job ? m_job->inpath() : QString(), current ? current->enhancedFilePaths() : QString());
}

// Loads the source of row 0 on the left and the current row's result on the right, and brings the
// file's enhanced mark in line with what is on disk.
void EnhancedFileViewController::updateTableSelectionImage()
{
    m_zoom->resetSteps();
    ZoomImageView* left = m_previewBox->leftPreviewImage();
    ZoomImageView* right = m_previewBox->rightPreviewImage();
    const std::shared_ptr<FileModel> first = fileAt(0);
    openImageView(left, first ? first->filePath() : QString());
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    const QString result = file->enhancedFilePaths();
    // A recorded path is not enough: a result deleted since the run counts as no result.
    if (!result.isEmpty() && QFileInfo(result).isFile()) {
        openImageView(right, result);
        file->setIsEnhanced(true);
        left->show();
        return;
    }
    file->setIsEnhanced(false);
    // A result that went must not stay on screen beside its source.
    right->setImage(QImage());
    // The source pane is hidden only while it holds no image.
    left->setHidden(left->image().isNull());
}

// ---- Video -----------------------------------------------------------------------------------

void EnhancedFileViewController::showSourceVideo(const std::shared_ptr<FileModel>& file)
{
    m_previewBox->showSourceVideo(file ? file->filePath() : QString());
}

void EnhancedFileViewController::showCloudEnhanceCompletedPreview(const std::shared_ptr<FileModel>& file)
{
    showSourceVideo(file);
    m_tipsView->hide();
}

void EnhancedFileViewController::showCloudEnhancePreviewPlaceholder(const std::shared_ptr<FileModel>& file)
{
    m_previewBox->showPlaceholder(file ? file->thumbnail() : QImage());
}

// ---- Model description card ------------------------------------------------------------------

void EnhancedFileViewController::configureHover(EnhanceModelView* tile, qint64 flag)
{
    if (!tile)
        return;
    // A pointer to member lets both handlers share one code path for three flags. Any number other
    // than 1 or 2 selects the third.
    bool EnhancedFileViewController::*hover = flag == 1   ? &EnhancedFileViewController::m_isHoverModel1
                                              : flag == 2 ? &EnhancedFileViewController::m_isHoverModel2
                                                          : &EnhancedFileViewController::m_isHoverModel3;
    // The handlers and the delayed call may outlive the page or the tile, so they hold both weakly
    // and check before use.
    QPointer<EnhancedFileViewController> self = this;
    QPointer<EnhanceModelView> weakTile = tile;
    tile->setMouseEntered([self, weakTile, hover] {
        if (!self || !weakTile)
            return;
        // QPointer has no ->* operator, hence the plain pointer from data().
        self.data()->*hover = true;
        // The flag is read again when the delay is over: a pointer that enters at 0 ms and leaves
        // at 300 ms opens no card at 500 ms.
        DispatchQueue::main().asyncAfter(kHoverDelay, [self, weakTile, hover] {
            if (!self || !weakTile || !(self.data()->*hover))
                return;
            self->m_modelSpecifyView->setModelType(weakTile->modelType());
            self->m_modelSpecifyView->show();
            self->m_modelSpecifyView->raise();
            self->m_modelSpecifyView->showEnhancePlayerView();
        });
    });
    tile->setMouseExited([self, hover] {
        if (!self)
            return;
        self->m_modelSpecifyView->hide();
        self->m_modelSpecifyView->showEnhanceImg();
        // The queued call cannot be taken back; clearing the flag is what makes it do nothing.
        self.data()->*hover = false;
    });
}

// ---- Helpers ---------------------------------------------------------------------------------

QList<QImage> EnhancedFileViewController::buttonImages(const QStringList& names)
{
    QList<QImage> images;
    for (const QString& name : names) {
        const QImage image = imageNamed(name);
        // Names without an image are left out, so the list can be shorter than the names given.
        if (!image.isNull())
            images.append(image);
    }
    return images;
}
