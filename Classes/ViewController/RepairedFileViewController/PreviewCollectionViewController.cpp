/*
 * Shows the outputs of one repaired file as a strip of tickable items beside a previewer for the
 * highlighted one, and exports the ticked ones. setDataSource() builds the widgets through view(),
 * fills m_dataSources and sends the first entry to previewModel(), which clicks and arrow keys
 * reach as well. Highlight and ticks are independent: m_selectedIndex and m_currentPreviewModel
 * follow the preview, while m_curSelectFiles holds what Save exports. The type and AI settings
 * have to be set before view() first runs, because the layout depends on them.
 */
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include <cmath>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "WindowController/ExportFolderCheck.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/Text/MultiLinkTextField.h"
#include "CustomUI/View/QuickLookView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "Manager/FeedbackManager.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "MediaAsset.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/ImportFailItem.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/AttributedString.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/QeLog.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/StringRepair.h"
#include "Utilities/Utilities.h"
#include "Utilities/ViewLoadState.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/KBCollectionView.h"
#include "ViewController/RepairedFileViewController/QLPreviewViewController/QLPreviewViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ZipPreviewViewController.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"

namespace {

// Returned by reference, so the setter for tests and exportRepairedFiles() share one object for
// the whole process. While it is empty, the real folder dialog is used.
PreviewCollectionViewController::FolderPanel& folderPanelOverride()
{
    static PreviewCollectionViewController::FolderPanel panel;
    return panel;
}

// The same arrangement for the write check: while it is empty, StringRepair::writable() answers.
std::function<bool(const QString&)>& writableOverride()
{
    static std::function<bool(const QString&)> check;
    return check;
}

// Formats the time of the last change in the short form of the default locale. A file that no
// longer exists gives the localized word for unknown instead of an invalid date.
QString modificationDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return localizedString("Unknown");
    return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
}

// These are lookup keys, not display text. setupLinkText() localizes them for drawing, and
// linkClicked() localizes kAdvancedLink again to tell which wording was clicked, so both places
// have to use the same constant.
const QString kAdvancedLink = QStringLiteral("Try Advanced Repair");
const QString kChangeLink = QStringLiteral("Change Sample");
const QString kFeedbackLink = QStringLiteral("Give Feedback");
constexpr int kButtonSpacing = 12;

} // namespace

// Creates no child widgets yet; that waits for view(), when the caller has set the options that
// build() reads.
PreviewCollectionViewController::PreviewCollectionViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewCollectionViewController"));
    setFocusPolicy(Qt::StrongFocus);
}

PreviewCollectionViewController::~PreviewCollectionViewController()
{
    stopPreviews();
    // The previewers' views live in the left box; they go with their controllers.
    delete m_zipViewController;
    // The previewers are created without a parent argument, so they are deleted by hand. One that
    // was never opened is still null, and deleting null does nothing.
    delete m_qlViewController;
    delete m_videoViewController;
    delete m_audioPreViewController;
}

void PreviewCollectionViewController::setFolderPanelForTesting(FolderPanel panel)
{
    folderPanelOverride() = std::move(panel);
}

void PreviewCollectionViewController::setWritableCheckForTesting(std::function<bool(const QString&)> check)
{
    writableOverride() = std::move(check);
}

// The type given by the caller wins over the app's current function, so a sheet opened for a video
// stays a video sheet whatever function is selected meanwhile.
RepairFileType PreviewCollectionViewController::effectiveFileType() const
{
    return usePreviewFileType ? previewFileType : Utilities::currentFunction();
}

// Can be called any number of times, since only the first call builds. Changing the type or the AI
// setting afterwards does not redo the layout.
QWidget* PreviewCollectionViewController::view()
{
    if (!m_built)
        build();
    return this;
}

void PreviewCollectionViewController::build()
{
    // Set before the work starts, so a call back into view() during the build cannot begin a
    // second one.
    m_built = true;
    const RepairFileType kind = effectiveFileType();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* contentView = new VyTView(this);
    contentView->setObjectName(QStringLiteral("contentView"));
    contentView->setCornerRadius(8);
    m_contentView = contentView;
    outer->addWidget(m_contentView);
    auto* columns = new QHBoxLayout(m_contentView);

    // Left: the output shown now.
    auto* left = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    m_fileIcon = new QLabel(m_contentView);
    m_fileIcon->setObjectName(QStringLiteral("fileIcon"));
    m_fileIcon->setFixedSize(32, 32);
    m_fileIcon->setScaledContents(true);
    auto* names = new QVBoxLayout;
    m_fileNameText = new QLabel(m_contentView);
    m_fileNameText->setObjectName(QStringLiteral("fileNameText"));
    m_fileInfoText = new QLabel(m_contentView);
    m_fileInfoText->setObjectName(QStringLiteral("fileInfoText"));
    // A QLabel otherwise guesses the format, and a file name that contains tags could be drawn as
    // rich text.
    for (QLabel* label : {m_fileNameText, m_fileInfoText})
        label->setTextFormat(Qt::PlainText);
    names->addWidget(m_fileNameText);
    names->addWidget(m_fileInfoText);
    header->addWidget(m_fileIcon);
    header->addLayout(names, 1);
    left->addLayout(header);
    m_leftBox = new QWidget(m_contentView);
    m_leftBox->setObjectName(QStringLiteral("leftBox"));
    m_leftBox->setMinimumSize(480, 300);
    auto* boxLayout = new QVBoxLayout(m_leftBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    left->addWidget(m_leftBox, 1);
    m_proRepairTipView = new VyTView(m_contentView);
    m_proRepairTipView->setObjectName(QStringLiteral("proRepairTipView"));
    auto* tipLayout = new QVBoxLayout(m_proRepairTipView);
    auto* tipIcon = new QLabel(m_proRepairTipView);
    tipIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("warning"))).scaled(40, 40, Qt::KeepAspectRatio));
    tipIcon->setAlignment(Qt::AlignCenter);
    auto* tipText = new QLabel(localizedString("This file cannot be previewed."), m_proRepairTipView);
    tipText->setObjectName(QStringLiteral("proRepairTipText"));
    tipText->setAlignment(Qt::AlignCenter);
    tipLayout->addStretch();
    tipLayout->addWidget(tipIcon);
    tipLayout->addWidget(tipText);
    tipLayout->addStretch();
    // The tip sits in the same column as the left box and with the same stretch, so showTip() can
    // swap one for the other without moving the rest.
    m_proRepairTipView->hide();
    left->addWidget(m_proRepairTipView, 1);
    m_hyperLinkText = new MultiLinkTextField(m_contentView);
    m_hyperLinkText->setObjectName(QStringLiteral("hyperLinkText"));
    left->addWidget(m_hyperLinkText);
    columns->addLayout(left, 3);

    // Right: the strip and the actions.
    auto* right = new QVBoxLayout;
    m_fileNameTextField = new QLabel(m_contentView);
    m_fileNameTextField->setObjectName(QStringLiteral("fileNameTextField"));
    m_fileNameTextField->setTextFormat(Qt::PlainText);
    right->addWidget(m_fileNameTextField);
    m_collectionView = new KBCollectionView(m_contentView);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    // The strip makes its items with this factory, under the identifier that itemForIndex() asks
    // for.
    m_collectionView->registerItem(QString::fromLatin1(RepairedCollectionViewItem::identifier),
                                   [] { return new RepairedCollectionViewItem; });
    m_collectionView->setItemSize(RepairedCollectionViewItem::itemSize());
    m_collectionView->setMinimumInteritemSpacing(4);
    m_collectionView->setMinimumLineSpacing(4);
    m_collectionView->setDataSource(this);
    m_collectionView->setMinimumWidth(148 * 2 + 4 + 24);
    // The arrow keys belong to this controller, not to the strip.
    m_collectionView->setFocusPolicy(Qt::NoFocus);
    right->addWidget(m_collectionView, 1);
    auto* selectAll = new QHBoxLayout;
    m_checkBtn = new CheckBoxBtn(m_contentView);
    m_checkBtn->setObjectName(QStringLiteral("checkBtn"));
    m_checkBtnTitileTrack = new TrackingAreaView(m_contentView);
    m_checkBtnTitileTrack->setObjectName(QStringLiteral("checkBtnTitileTrack"));
    m_checkBtnTitileTrack->setBackgroundColor(VyTColor(Qt::transparent));
    auto* trackLayout = new QHBoxLayout(m_checkBtnTitileTrack);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    m_selectAllText = new QLabel(m_checkBtnTitileTrack);
    m_selectAllText->setObjectName(QStringLiteral("selectAllText"));
    // Lets a click on the text pass through the label to the view behind it, which holds the mouse
    // handler.
    m_selectAllText->setAttribute(Qt::WA_TransparentForMouseEvents);
    trackLayout->addWidget(m_selectAllText);
    selectAll->addWidget(m_checkBtn);
    selectAll->addWidget(m_checkBtnTitileTrack, 1);
    right->addLayout(selectAll);
    auto* buttons = new QHBoxLayout;
    // 12 points between neighbours: the colorize button ends 12 points before AI Expand, or before
    // Save where AI Expand is hidden (hidden buttons take no room).
    buttons->setSpacing(kButtonSpacing);
    // Adds each button to the row as it is made, so the order of the four calls below is the order
    // in the layout.
    const auto makeButton = [&](const char* name) {
        auto* button = new VyTButton(m_contentView);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedHeight(32);
        buttons->addWidget(button);
        return button;
    };
    m_closeBtn = makeButton("closeBtn");
    m_colorizeBtn = makeButton("colorizeBtn");
    m_aiExpandBtn = makeButton("aiExpandBtn");
    m_saveBtn = makeButton("saveBtn");
    right->addLayout(buttons);
    columns->addLayout(right, 2);

    m_saveBtn->setText(localizedString("Save"));
    VyTButtonCustom::setUIFillThemeColor(*m_saveBtn);
    VyTButtonCustom::updateLayout2(*m_saveBtn);
    m_aiExpandBtn->setText(localizedString("AI Expand Image"));
    const QString siteTag = InfoPlistModel::siteTag();
    // Needs all of these at once: the caller allows AI actions, the kind is photo, and the site
    // tag is neither of the two listed. The button exists even when hidden, so the lines below can
    // style it without a check.
    m_aiExpandBtn->setVisible(!hideAIActionButtons && kind == PhotoRepair && siteTag != QLatin1String("KWT")
                              && siteTag != QLatin1String("KWTSoftware"));
    VyTButtonCustom::setUIFillThemeColor(*m_aiExpandBtn);
    VyTButtonCustom::updateLayout2(*m_aiExpandBtn);
    m_curSelectFiles.clear();
    // A click on the text beside the box does not press the box, so its state is set by hand. Off
    // (0) and mixed (2) both turn to 1 and tick everything; 1 turns to 0 and clears everything.
    m_checkBtnTitileTrack->setMouseDown([this] {
        const int state = m_checkBtn->state() == 1 ? 0 : 1;
        m_checkBtn->setState(state);
        updateItemState(state);
    });
    // Kinds other than video get the photo wording, which does not matter for documents and audio
    // because setDataSource() shows the button for videos and photos only.
    m_colorizeBtn->setText(kind == VideoRepair ? localizedString("Video Colorizer") : localizedString("Photo Colorizer"));
    // Offered only for black-and-white photos and videos, once the strip is filled.
    m_colorizeBtn->hide();
    VyTButtonCustom::setUIBorderThemeColor(*m_colorizeBtn);
    VyTButtonCustom::updateLayout2(*m_colorizeBtn);
    m_closeBtn->setText(localizedString("Close"));
    VyTButtonCustom::setUIBorderThemeColor(*m_closeBtn);
    VyTButtonCustom::updateLayout2(*m_closeBtn);

    connect(m_checkBtn, &QAbstractButton::clicked, this, [this] { checkAction(); });
    connect(m_saveBtn, &QAbstractButton::clicked, this, [this] { saveAction(); });
    connect(m_aiExpandBtn, &QAbstractButton::clicked, this, [this] { aiExpandAction(); });
    connect(m_colorizeBtn, &QAbstractButton::clicked, this, [this] { colorizeBtnAction(); });
    // Nothing may follow the block here, because it can end the sheet that holds this widget.
    connect(m_closeBtn, &QAbstractButton::clicked, this, [this] {
        if (closePreviewBlock)
            closePreviewBlock();
    });

    // Puts a previewer in the box before an output is chosen. previewModel() decides again later
    // from the type of the output itself. A kind outside these four leaves the box empty and sets
    // no icon.
    switch (kind) {
    case VideoRepair:
        setFileIcon(QStringLiteral("file.video"));
        setLeftBoxContent(videoPlayer()->view());
        break;
    case PhotoRepair:
        setFileIcon(QStringLiteral("file.img"));
        setLeftBoxContent(quickLook()->view());
        break;
    case DocumentRepair:
        setFileIcon(QStringLiteral("file.other"));
        setLeftBoxContent(quickLook()->view());
        break;
    case AudioRepair:
        setFileIcon(QStringLiteral("file.audio"));
        setLeftBoxContent(audioPlayer()->view());
        break;
    default:
        break;
    }
    // Both read m_curSelectFiles, which was cleared above, so Save starts disabled and both counts
    // start at 0.
    updateSaveBtn();
    updateSelectAllText();
}

// Created on first use and then kept, so returning to a photo reuses the same previewer. The video
// and audio players below follow the same pattern, and the destructor deletes all three.
QLPreviewViewController* PreviewCollectionViewController::quickLook()
{
    if (!m_qlViewController)
        m_qlViewController = new QLPreviewViewController;
    return m_qlViewController;
}

VideoPlayerViewController* PreviewCollectionViewController::videoPlayer()
{
    if (!m_videoViewController)
        m_videoViewController = new VideoPlayerViewController;
    return m_videoViewController;
}

AudioPreviewViewController* PreviewCollectionViewController::audioPlayer()
{
    if (!m_audioPreViewController)
        m_audioPreViewController = new AudioPreviewViewController;
    return m_audioPreViewController;
}

// Keeps the name next to the pixmap, since a pixmap cannot tell which icon it was made from.
void PreviewCollectionViewController::setFileIcon(const QString& name)
{
    m_fileIconName = name;
    m_fileIcon->setPixmap(QPixmap::fromImage(imageNamed(name)));
}

// Swaps the widget shown in the box. The old one is detached, not deleted, because it belongs to
// its controller and may be wanted again. Passing the widget already in place does nothing, which
// avoids a needless hide and show.
void PreviewCollectionViewController::setLeftBoxContent(QWidget* content)
{
    if (m_leftContent == content)
        return;
    if (m_leftContent) {
        m_leftBox->layout()->removeWidget(m_leftContent);
        m_leftContent->hide();
        // Without this the old widget would stay a child of the box and be deleted together with
        // it.
        m_leftContent->setParent(nullptr);
    }
    m_leftContent = content;
    if (content) {
        content->setParent(m_leftBox);
        m_leftBox->layout()->addWidget(content);
        // Qt hides a widget when it gets a new parent, so it has to be shown again.
        content->show();
    }
}

// Shows one of the two and hides the other. Hidden widgets take no room in the layout, so the
// visible one gets the space.
void PreviewCollectionViewController::showTip(bool tip)
{
    m_leftBox->setVisible(!tip);
    m_proRepairTipView->setVisible(tip);
}

// The lookup is case-sensitive and the keys are in upper case, so callers convert first: "DOCX"
// finds the Word icon, while "docx" would get the general one.
QString PreviewCollectionViewController::iconNameForExtension(const QString& upper) const
{
    static const QHash<QString, QString> icons = {
        {"DOCX", "file.word"}, {"DOC", "file.word"}, {"DOCM", "file.word"}, {"DOTM", "file.word"},
        {"PPTX", "file.ppt"}, {"PPT", "file.ppt"}, {"PPTM", "file.ppt"}, {"POTM", "file.ppt"},
        {"XLSX", "file.excel"}, {"XLS", "file.excel"}, {"XLSM", "file.excel"}, {"XLTM", "file.excel"},
        {"PDF", "file.pdf"}, {"PSB", "file.psb"}, {"PSD", "file.psd"}, {"AI", "file.ai"}, {"ZIP", "file.zip"}};
    return icons.value(upper, QStringLiteral("file.other"));
}

// Status 6 is a successful advanced repair, whose outputs are kept in a list apart from those of
// the quick repair. Without a file or a result the list is empty, and for anything but a ZIP
// setDataSource() then shows the tip.
QList<std::shared_ptr<FileModel>> PreviewCollectionViewController::outputFiles() const
{
    const auto result = m_fileModel ? m_fileModel->repairedModel() : nullptr;
    if (!result)
        return {};
    return m_fileModel->status() == 6 ? result->advanceRepairedFiles() : result->repairedFiles();
}

// Fills the view from one file, in an order that matters. The widgets come first, then
// m_fileModel, which outputFiles() and previewModel() read, then the ticks, the strip and the
// first preview. A null file leaves the view built but unfilled.
void PreviewCollectionViewController::setDataSource(const std::shared_ptr<FileViewModel>& viewModel)
{
    view();
    if (!viewModel)
        return;
    const auto result = viewModel->repairedModel();
    const QFileInfo source(viewModel->filePath());
    const bool advanced = viewModel->status() == 6;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    {
        const auto model = viewModel->model();
        const QList<std::shared_ptr<FileModel>> quick = result ? result->repairedFiles() : QList<std::shared_ptr<FileModel>>();
        // The size comes from the first quick-repair output if there is one, and otherwise from
        // the file itself.
        const QString size = !quick.isEmpty() && quick.first() ? quick.first()->fileSize() : viewModel->fileSize();
        ga.previewShowGa({source.fileName(), source.suffix(), size, model ? model->dimensions() : QString(),
                          model ? model->duration() : QString(),
                          advanced ? QStringLiteral("Advanced_Success") : QStringLiteral("Fast_Success")});
        const QString converted = !quick.isEmpty() && quick.first() ? Utilities::convertFileSizeToGMB(quick.first()->bytes())
                                                                     : viewModel->fileSizeFormat2();
        // With both entry flags set, history wins; with neither, the preview counts as opened from
        // the button.
        const QString entry = isRepairCordEntry ? QStringLiteral("History")
                              : isRepairReportEntry ? QStringLiteral("Report")
                                                    : QStringLiteral("Button");
        ga.resultPreviewGA({advanced ? QStringLiteral("Advance") : QStringLiteral("Normal"), entry, source.suffix(), converted});
    }
    const RepairFileType kind = effectiveFileType();
    if (!hideAIActionButtons && viewModel->isWhileAndBlack() && (kind == VideoRepair || kind == PhotoRepair)) {
        // The button is shown on a later turn of the main queue, and the view may be gone by then,
        // so the block holds a guarded pointer instead of this.
        QPointer<PreviewCollectionViewController> self(this);
        DispatchQueue::main().async([self] {
            if (self)
                self->m_colorizeBtn->show();
        });
    }
    m_fileModel = viewModel;
    m_fileNameTextField->setText(source.fileName());
    m_fileNameTextField->setToolTip(source.fileName());
    // Without a result 1 is passed, which is not 0 and so selects the wording that offers an
    // advanced repair.
    setupLinkText(result ? result->fixResult() : 1);

    m_dataSources.clear();
    // A ZIP gets a single entry that stands for the archive itself, and its outputs appear inside
    // the ZIP previewer. Other files get one entry for each output that is not null.
    if (source.suffix().toUpper() == QLatin1String("ZIP")) {
        if (const auto archive = viewModel->model())
            m_dataSources << std::make_shared<PreviewViewModel>(archive);
    } else {
        for (const auto& file : outputFiles()) {
            if (file)
                m_dataSources << std::make_shared<PreviewViewModel>(file);
        }
    }
    const qsizetype count = m_dataSources.size();
    if (count > 0) {
        // The tick and the export list change together. Save counts and exports m_curSelectFiles
        // and does not look at the ticks, so setting only one of them would make the screen and
        // the export disagree.
        m_dataSources.first()->setSelectState(1);
        m_curSelectFiles = {m_dataSources.first()->model()};
        updateSaveBtn();
        // State 1 means all ticked and 2 means some. The first of one output is all of them, so 1;
        // the first of three is only a part, so 2.
        if (count == 1) {
            m_checkBtn->setState(1);
        } else if (count <= 4) {
            m_checkBtn->setState(2);
        } else {
            m_leading = 17;
            m_trailing = 6;
            // Five or more: mixed as well, since only the first is ticked.
            m_checkBtn->setState(2);
        }
    } else {
        // Nothing to show: an empty strip, the tip, nothing to save.
        m_checkBtn->setState(0);
        updateSaveBtn();
        showTip(true);
    }
    if (!hideAIActionButtons && previewFileType == PhotoRepair)
        ga.aiExpandBtnShowGA(QStringList{QStringLiteral("1"), QString::number(count)});
    // The strip is reloaded and laid out before the first entry is selected, because highlight()
    // can only act on an item that itemAtIndex() returns.
    m_collectionView->reloadData();
    m_collectionView->layoutIfNeeded();
    m_selectedIndex = 0;
    selectFirstCollectionViewItem();
    updateSelectAllText();
}

qsizetype PreviewCollectionViewController::numberOfItems()
{
    return m_dataSources.size();
}

// Fills one item for the strip. Parts that depend on the output are set both ways, such as the
// play mark, which is hidden first and shown again for a video, so nothing depends on what the
// item showed before.
CollectionViewItem* PreviewCollectionViewController::itemForIndex(CollectionView& view, qsizetype index)
{
    auto* item = static_cast<RepairedCollectionViewItem*>(
        view.makeItem(QString::fromLatin1(RepairedCollectionViewItem::identifier), index));
    item->setDelegate(this);
    // An index outside the list gives an unfilled item, not null, so the caller still gets
    // something to place.
    if (index < 0 || index >= m_dataSources.size())
        return item;
    const auto& model = m_dataSources.at(index);
    item->setViewModel(model);
    item->videoPlayIcon()->hide();
    // The caption is the source file's name, read from the label above the strip, so
    // setDataSource() has to set that label before it reloads the strip.
    item->textField()->setText(m_fileNameTextField->text());
    QString icon;
    switch (model->fileType()) {
    case PhotoRepair: icon = QStringLiteral("file.img"); break;
    case VideoRepair:
        icon = QStringLiteral("file.video");
        item->videoPlayIcon()->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("repairView.play"))));
        item->videoPlayIcon()->show();
        break;
    case AudioRepair: icon = QStringLiteral("file.audio"); break;
    default: icon = iconNameForExtension(QFileInfo(model->filePath()).suffix().toUpper()); break;
    }
    item->tempIcon()->setPixmap(QPixmap::fromImage(imageNamed(icon)).scaled(48, 48, Qt::KeepAspectRatio));
    item->tempIcon()->setProperty("iconName", icon);
    item->checkBox()->setState(int(model->selectState()));
    const QImage thumbnail = model->thumbnail();
    // Icon and thumbnail exclude each other: the icon is visible only while the output has no
    // thumbnail.
    item->tempIcon()->setVisible(thumbnail.isNull());
    item->thumbnail()->setVisible(!thumbnail.isNull());
    if (!thumbnail.isNull())
        item->thumbnail()->setPixmap(QPixmap::fromImage(thumbnail.scaled(RepairedCollectionViewItem::itemSize(),
                                                                         Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The highlight is taken from m_selectedIndex and not from the item, so it is still right
    // after a reload.
    item->setSelected(index == m_selectedIndex);
    return item;
}

// Does nothing when the strip has no item at the index. That loses nothing as long as
// m_selectedIndex is kept up to date, because itemForIndex() applies the highlight when the item
// is made.
void PreviewCollectionViewController::highlight(qsizetype index, bool on)
{
    if (auto* item = m_collectionView->itemAtIndex(index))
        item->setSelected(on);
}

void PreviewCollectionViewController::repairedCollectionViewItemClicked(RepairedCollectionViewItem* item)
{
    const qsizetype index = item->index();
    if (index < 0 || index >= m_dataSources.size())
        return;
    // The old highlight is removed while m_selectedIndex still points to it. Moving the index
    // first would leave two items marked.
    if (index != m_selectedIndex)
        highlight(m_selectedIndex, false);
    // The index follows only if the item has already marked itself as selected; the preview
    // changes in either case.
    if (item->isSelected())
        m_selectedIndex = index;
    previewModel(m_dataSources.at(index));
}

void PreviewCollectionViewController::selectFirstCollectionViewItem()
{
    // An index left over from a longer list falls back to the first entry. The empty list is
    // caught next, since at(0) would be out of range.
    if (m_selectedIndex < 0 || m_selectedIndex >= m_dataSources.size())
        m_selectedIndex = 0;
    if (m_dataSources.isEmpty())
        return;
    highlight(m_selectedIndex, true);
    previewModel(m_dataSources.at(m_selectedIndex));
}

// Counts all ticks anew instead of keeping a running number, so the select-all box matches the
// models whatever was clicked before. It relies on the clicked item's model already having its new
// state.
void PreviewCollectionViewController::repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem* item)
{
    qsizetype ticked = 0;
    for (const auto& model : std::as_const(m_dataSources)) {
        if (model->selectState() == 1) {
            ++ticked;
            if (!m_curSelectFiles.contains(model->model()))
                m_curSelectFiles << model->model();
        }
    }
    // Three of five ticked gives 2, five of five gives 1, none gives 0. The test for ticked > 0
    // keeps an empty list, where 0 equals 0, from counting as complete.
    m_checkBtn->setState(ticked == m_dataSources.size() && ticked > 0 ? 1 : ticked == 0 ? 0 : 2);
    // The loop above only adds files, so this is the step that takes an unticked one out of the
    // export list.
    if (const auto clicked = item->viewModel()) {
        if (clicked->selectState() == 1) {
            if (!m_curSelectFiles.contains(clicked->model()))
                m_curSelectFiles << clicked->model();
        } else {
            m_curSelectFiles.removeAll(clicked->model());
        }
    }
    updateSaveBtn();
    updateSelectAllText();
}

// A mixed box (2) counts as on here, so a click ends with everything ticked or nothing ticked, not
// with a part.
void PreviewCollectionViewController::checkAction()
{
    const int state = m_checkBtn->state() != 0 ? 1 : 0;
    m_checkBtn->setState(state);
    updateItemState(state);
}

// Gives all outputs the same tick and brings the export list, both counts and the strip in line
// with it. The callers set the select-all box themselves.
void PreviewCollectionViewController::updateItemState(int state)
{
    for (const auto& model : std::as_const(m_dataSources)) {
        model->setSelectState(state);
        // Without the contains() test a file that was already ticked would be listed, counted and
        // exported twice.
        if (state == 1 && !m_curSelectFiles.contains(model->model()))
            m_curSelectFiles << model->model();
    }
    if (state == 0)
        m_curSelectFiles.clear();
    updateSaveBtn();
    updateSelectAllText();
    // Items read their ticks from the models in itemForIndex(), so the new ticks appear only after
    // a reload. The highlight is then applied again.
    m_collectionView->reloadData();
    m_collectionView->layoutIfNeeded();
    highlight(m_selectedIndex, true);
}

// Has to be called after m_curSelectFiles changes. Three files give "Save (3)"; none gives "Save
// (0)" and a disabled button.
void PreviewCollectionViewController::updateSaveBtn()
{
    m_saveBtn->setEnabled(!m_curSelectFiles.isEmpty());
    m_saveBtn->setText(QStringLiteral("%1 (%2)").arg(localizedString("Save")).arg(m_curSelectFiles.size()));
    VyTButtonCustom::updateLayout2(*m_saveBtn);
}

// Counts the ticked files, not all outputs, so the number agrees with the one on Save.
void PreviewCollectionViewController::updateSelectAllText()
{
    m_selectAllText->setText(QStringLiteral("%1 (%2)").arg(localizedString("Select All")).arg(m_curSelectFiles.size()));
}

// Up and down step through the strip. Other keys go to QWidget, which leaves them unaccepted, so
// they travel on to the sheet and Escape can still close it.
void PreviewCollectionViewController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        upArrowKeyDown();
    else if (event->key() == Qt::Key_Down)
        downArrowKeyDown();
    else
        QWidget::keyPressEvent(event);
}

// The target has to be a valid index, which both callers check. Scrolling and layout come before
// the highlight, which needs an item to act on.
void PreviewCollectionViewController::moveSelection(qsizetype to)
{
    highlight(m_selectedIndex, false);
    m_selectedIndex = to;
    m_collectionView->scrollToIndex(to);
    m_collectionView->layoutIfNeeded();
    highlight(to, true);
    previewModel(m_dataSources.at(to));
}

// Stops at the first entry instead of wrapping round. The upper test also covers an index that no
// longer fits the list.
void PreviewCollectionViewController::upArrowKeyDown()
{
    if (m_selectedIndex <= 0 || m_selectedIndex >= m_dataSources.size())
        return;
    moveSelection(m_selectedIndex - 1);
}

void PreviewCollectionViewController::downArrowKeyDown()
{
    // With three outputs the last index is 2, and 2 + 1 is not below 3, so the key does nothing
    // there.
    if (m_selectedIndex < 0 || m_selectedIndex + 1 >= m_dataSources.size())
        return;
    moveSelection(m_selectedIndex + 1);
}

// Raising m_videoCheck makes a duration answer that is still on its way out of date, so a video
// cannot start after its preview was left. Players that were never opened are skipped, not
// created.
void PreviewCollectionViewController::stopPreviews()
{
    ++m_videoCheck;
    if (m_videoViewController)
        m_videoViewController->stop();
    if (m_audioPreViewController)
        m_audioPreViewController->stop();
}

// Shows one output in the left box, choosing the previewer by the output's own type. Choosing the
// output already shown returns at once, so a second click on it does not restart playback.
void PreviewCollectionViewController::previewModel(const std::shared_ptr<PreviewViewModel>& model)
{
    if (!model || model == m_currentPreviewModel)
        return;
    // Whatever played before stops first, so nothing plays out of sight of its controls.
    stopPreviews();
    m_leftBox->show();
    m_currentPreviewModel = model;
    m_fileNameText->setText(m_fileNameTextField->text());
    // All four strings go into a single arg() call, which fills the places in one pass. A percent
    // sign inside one of them is therefore not taken for the place of the next.
    m_fileInfoText->setText(QStringLiteral("%1: %2 | %3: %4")
                                .arg(localizedString("Size"), model->fileSize(), localizedString("Date Modified"),
                                     modificationDate(model->filePath())));
    const QString path = model->filePath();
    if (path.isEmpty())
        return;
    const RepairFileType type = model->fileType();
    if (type == PhotoRepair || type == DocumentRepair) {
        if (type == DocumentRepair) {
            // The source file's extension counts here, not the output's, because it decides
            // whether the file as a whole is shown as an archive.
            const QString upper = QFileInfo(m_fileModel ? m_fileModel->filePath() : QString()).suffix().toUpper();
            setFileIcon(iconNameForExtension(upper));
            if (upper == QLatin1String("ZIP")) {
                delete m_zipViewController;
                m_zipViewController = new ZipPreviewViewController;
                // m_fileModel cannot be null at this point: without it the extension would be
                // empty and would not match ZIP.
                m_zipViewController->setFiles(outputFiles());
                m_zipViewController->setName(QFileInfo(m_fileModel->filePath()).completeBaseName());
                m_zipViewController->setSize(m_fileModel->fileSize());
                setLeftBoxContent(m_zipViewController->view());
                m_proRepairTipView->hide();
                return;
            }
        }
        m_proRepairTipView->hide();
        setLeftBoxContent(quickLook()->view());
        QuickLookView* preview = quickLook()->previewView();
        QPointer<PreviewCollectionViewController> self(this);
        // Set up before setPreviewItem() starts the load, so an answer that comes quickly is not
        // missed. A failed load replaces the box with the tip.
        ViewLoadState::loadSuccess(preview, [self](bool loaded) {
            if (self)
                self->showTip(!loaded);
        });
        preview->setPreviewItem(path);
        return;
    }
    if (type == VideoRepair) {
        // The duration is read off the main thread with a deadline; only the newest answer counts.
        const quint64 check = m_videoCheck;
        // The worker only carries this pointer along. It is tested on the main queue, where the
        // widget is also deleted, so the widget cannot disappear between the test and its use.
        QPointer<PreviewCollectionViewController> self(this);
        DispatchQueue::global().async([self, check, path] {
            double duration = 0;
            {
                // The inner block ends the asset before the answer is posted, so it is gone by the
                // time the player opens the same file.
                MediaAsset asset(path, durationLimit());
                duration = asset.durationSeconds();
            }
            DispatchQueue::main().async([self, check, path, duration] {
                // If this request took number 4 and another output was chosen since, the counter
                // stands at 5 and the answer is dropped. Otherwise an old video would replace the
                // newer preview.
                if (!self || self->m_videoCheck != check)
                    return;
                // Written as a negated test because NaN fails every ordered comparison: "duration
                // <= 0" would let it through, while this form rejects it. The second test rejects
                // infinity.
                if (!(duration > 0) || !std::isfinite(duration)) {
                    QeLogInfo(QStringLiteral("the video's duration is zero"));
                    self->showTip(true);
                    return;
                }
                self->setLeftBoxContent(self->videoPlayer()->view());
                self->showTip(false);
                self->videoPlayer()->stop();
                self->videoPlayer()->playFile(path);
            });
        });
        return;
    }
    if (type == AudioRepair) {
        const QString upper = QFileInfo(path).suffix().toUpper();
        setFileIcon(upper == QLatin1String("WAV")   ? QStringLiteral("file.wav")
                    : upper == QLatin1String("MP3") ? QStringLiteral("file.mp3")
                    : upper == QLatin1String("M4A") ? QStringLiteral("file.m4a")
                                                    : QStringLiteral("file.audio"));
        setLeftBoxContent(audioPlayer()->view());
        // The audio player answers at once whether the file can be played, so no request number is
        // needed as for video. False brings up the tip.
        showTip(!audioPlayer()->playFromPath(path, model->thumbnail()));
    }
}

void PreviewCollectionViewController::saveAction()
{
    if (curWC)
        Utilities::setCurrentSheet(curWC);
    // Collects the distinct extensions in the order they first appear: a.jpg, b.png and c.jpg are
    // reported as 3 files of "jpg,png".
    QStringList extensions;
    for (const auto& file : std::as_const(m_curSelectFiles)) {
        const QString extension = QFileInfo(file->filePath()).suffix();
        if (!extensions.contains(extension))
            extensions << extension;
    }
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.previewSaveGa({QString::number(m_curSelectFiles.size()), extensions.join(QLatin1Char(','))});
    // The one entry of a ZIP stands for the archive, so its outputs are exported in its place.
    // Analytics above still counts the entry that was ticked.
    QList<std::shared_ptr<FileModel>> list = m_curSelectFiles;
    if (!m_curSelectFiles.isEmpty() && QFileInfo(m_curSelectFiles.first()->filePath()).suffix().toUpper() == QLatin1String("ZIP"))
        list = outputFiles();
    exportRepairedFiles(list);
    const bool advanced = m_fileModel && m_fileModel->status() == 6;
    ga.clickSaveFileGa({advanced ? QStringLiteral("Advance") : QStringLiteral("Normal"), QStringLiteral("Save_Preview"),
                        QStringLiteral("NotConvert"), QStringLiteral("Null"),
                        isRepairCordEntry ? QStringLiteral("History") : QStringLiteral("NotHistory")});
}

// Asks for a folder, checks it and opens the export sheet for the given files. The dialog does not
// block, so this returns before a folder is chosen and the rest happens in the handler below.
void PreviewCollectionViewController::exportRepairedFiles(const QList<std::shared_ptr<FileModel>>& files)
{
    QPointer<QWidget> parentSheet = curWC;
    const auto source = m_fileModel;
    // Captures copies and a guarded pointer instead of this, so it can still run when the preview
    // has been deleted meanwhile. The shared pointers keep the files and their model alive.
    const auto chosen = [files, parentSheet, source](const QString& folder) {
        if (parentSheet)
            Utilities::setCurrentSheet(parentSheet);
        ExportFolderCheck check;
        check.writable = [](const QString& chosen) { return writableOverride() ? writableOverride()(chosen) : StringRepair::writable(chosen); };
        // A refused folder ends the export before a sheet is created.
        if (!acceptExportFolder(folder, check))
            return;
        auto* sheet = new ExportWindowController;
        sheet->setRepairedOutputFiles(files);
        sheet->setSourceRepairedFileModel(source ? source->repairedModel() : nullptr);
        sheet->setExportPath(folder);
        sheet->setSourcePath(source ? source->filePath() : QString());
        sheet->beginSheetWithExportFiles(files);
    };
    // A panel set for tests gets the same window and the same handler, so everything after the
    // choice of folder runs as usual.
    if (folderPanelOverride()) {
        folderPanelOverride()(curWC ? curWC.data() : window(), chosen);
        return;
    }
    auto* panel = new QFileDialog(curWC ? curWC.data() : window());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, which is why no pointer to it is kept.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    Utilities::setCurrentSheet(panel);
    // finished comes after a cancel as well as after a choice, so the preview becomes the current
    // sheet again either way.
    connect(panel, &QFileDialog::finished, this, [parentSheet](int) {
        if (parentSheet)
            Utilities::setCurrentSheet(parentSheet);
    });
    // The handler waits for a later turn of the main queue, which lets the dialog finish closing
    // before the export sheet opens.
    connect(panel, &QFileDialog::fileSelected, this, [chosen](const QString& folder) {
        DispatchQueue::main().async([chosen, folder] { chosen(folder); });
    });
    panel->open();
}

// Passes on to the caller's block for jpg and jpeg. Another photo type, such as png, is reported
// as a failed import and gets a notice, while the preview stays open.
void PreviewCollectionViewController::aiExpandAction()
{
    if (hideAIActionButtons)
        return;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.clickAIExpandBtnGA(QStringList{QStringLiteral("1"), QString::number(m_dataSources.size())});
    ga.clickExpandGa();
    ga.triggerExpandAddGa();
    const QString path = m_fileModel ? m_fileModel->filePath() : QString();
    const QString extension = QFileInfo(path).suffix();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")) {
        // The block can close the sheet and this view with it, so no member is used after it.
        if (aiExpandBlock)
            aiExpandBlock();
        return;
    }
    ga.addExpandFileGa({QStringLiteral("Fail"), QStringLiteral("Null"), extension,
                        m_fileModel ? m_fileModel->fileSizeFormat2() : QString()});
    auto* sheet = ImportFailDetailWindowController::importWindowController({ImportFailItem{path, ImportFailItem::NotSupported}}, true);
    sheet->setAIExpandImageType();
    m_importFailWindow = sheet;
    sheet->beginSheetCompletionHandler({});
}

// Hands over the output being previewed, which need not be one of those ticked for saving.
void PreviewCollectionViewController::colorizeBtnAction()
{
    if (hideAIActionButtons || !aiColorizeBlock)
        return;
    aiColorizeBlock(m_currentPreviewModel);
}

// Draws the line under the preview with its two links. A fixResult of 0 offers to change the
// sample; other values offer an advanced repair.
void PreviewCollectionViewController::setupLinkText(quint64 fixResult)
{
    const bool afterAdvanced = fixResult == 0;
    // Each sentence is translated as a whole, links included, so a translation can place the links
    // where its grammar needs them.
    const QString sentence = afterAdvanced
                                 ? localizedString("Change Sample or Give Feedback if you are not satisfied.")
                                 : localizedString("Try Advanced Repair or Give Feedback if you are not satisfied.");
    const QString first = localizedString(afterAdvanced ? kChangeLink : kAdvancedLink);
    const QString second = localizedString(kFeedbackLink);
    AttributedString text(sentence);
    QFont font = m_hyperLinkText->font();
    font.setPointSize(12);
    QPointer<PreviewCollectionViewController> self(this);
    const QColor theme = ColorRepair::themeColor().color();
    m_hyperLinkText->drawLinkTextFiledAttributed(text, {first, second}, theme, theme, font,
                                                 [self, first](const QString& link) {
                                                     if (self)
                                                         self->linkClicked(link == first ? first : link);
                                                 });
    // linkClicked() compares against this stored text, so it recognises the first link of the
    // sentence drawn last.
    m_hyperLinkText->setProperty("firstLink", first);
}

// Anything but the first link opens feedback. The first link closes the preview, asks for a sample
// in a new sheet and runs the advanced repair on the engine's queue.
void PreviewCollectionViewController::linkClicked(const QString& link)
{
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString first = m_hyperLinkText->property("firstLink").toString();
    if (link != first) {
        ga.previewFeedbackGa();
        FeedbackManager::showFeedBack();
        return;
    }
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // Tested before the preview is closed, so a user who has to wait keeps the sheet open.
    if (engine.repairingFile()) {
        AlertWindowController::alertWithMiddleMessage(
            localizedString("Please wait for all files to be repaired before performing advanced repair."),
            localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler({});
        return;
    }
    if (link == localizedString(kAdvancedLink))
        ga.previewAdvancedGa();
    else
        ga.previewChangeGa();
    // Both values are taken before the block runs, because closing can delete this widget. From
    // that call on only local variables may be used, no members.
    const auto viewModel = m_fileModel;
    const RepairFileType kind = effectiveFileType();
    if (closePreviewBlock)
        closePreviewBlock();
    if (!viewModel)
        return;
    const auto model = viewModel->model();
    const QFileInfo source(model ? model->filePath() : viewModel->filePath());
    const QString unknown = localizedString("Unknown");
    // A value that is only the localized word for unknown is reported as an empty string.
    const auto known = [&unknown](const QString& value) { return value == unknown ? QString() : value; };
    QString result;
    // Describes the outcome of the previous repair. It has to be read now, since the status is
    // overwritten once a sample is chosen.
    switch (viewModel->status()) {
    case 7: result = QStringLiteral("Fast_Failed"); break;
    case 5: result = QStringLiteral("Fast_Success"); break;
    case 6: result = QStringLiteral("Advanced_Success"); break;
    default:
        result = QStringLiteral("Advanced_Failed");
        ga.advnacedChangeGa();
        break;
    }
    // The order is fixed: entries 1 and 2, the extension and the size, are picked out by index
    // below. A kind without dimensions or duration gets a single space in that place, so later
    // entries do not move up.
    const QStringList labels = {
        source.fileName(), source.suffix(), Utilities::convertFileSizeToGMB(model ? model->bytes() : 0),
        (kind == VideoRepair || kind == PhotoRepair) ? known(model ? model->dimensions() : QString()) : QStringLiteral(" "),
        (kind == VideoRepair || kind == AudioRepair) ? known(model ? model->duration() : QString()) : QStringLiteral(" "),
        result};
    ga.advnacedShowGa(labels);
    ga.clickRepairFileGa({QStringLiteral("Advance"), QStringLiteral("Advance_Preview"), QStringLiteral("1")});
    auto* sheet = new AdvancedFixWindowController();
    // An empty path starts nothing and leaves the file's status as it was. The captured copies
    // keep the file alive after the preview is gone.
    sheet->beginSheet(viewModel->filePath(), [viewModel, labels](const QString& samplePath) {
        if (samplePath.isEmpty())
            return;
        // Set before the work is queued, so the file already has its new status while it waits for
        // its turn.
        viewModel->setStatus(1);
        RepairFileManager::defaultManager().repairQueue().async([viewModel, labels, samplePath] {
            GABuriedManager& ga = GABuriedManager::defaultManager();
            ga.advnacedTrigerGa(labels);
            ga.startRepairFileGa({QStringLiteral("Advance"), QStringLiteral("Advance_Preview"), labels.at(1), labels.at(2)});
            ga.startRepairAllFileGa({QStringLiteral("Advance"), QStringLiteral("Advance_Preview"), QStringLiteral("1")});
            QElapsedTimer started;
            started.start();
            viewModel->setProFixSamplePath(samplePath);
            const bool success = RepairFileManager::defaultManager().advanceRepair(viewModel, samplePath);
            // A repair that did not succeed counts as stopped if the status is 2 once it has
            // ended, and otherwise as failed. The long words go to one event, the short ones to
            // the two after it.
            const QString longWord = success ? QStringLiteral("Successful")
                                     : viewModel->status() == 2 ? QStringLiteral("Stopped")
                                                                : QStringLiteral("Failed");
            const QString shortWord = success ? QStringLiteral("Success")
                                      : viewModel->status() == 2 ? QStringLiteral("Stop")
                                                                 : QStringLiteral("Fail");
            // Rounded to whole seconds: 2500 ms is reported as 3 and 400 ms as 0.
            const QString seconds = QString::number(std::llround(started.elapsed() / 1000.0));
            const QString code = ga.proRepairErrorCode();
            // The outcome, the error code and the seconds are added behind the six labels, which
            // makes nine values.
            ga.advnacedResultGa(labels + QStringList{longWord, code, seconds});
            ga.repairFileResultGa({QStringLiteral("Advance"), QStringLiteral("Advance_Preview"), labels.at(1), labels.at(2),
                                   shortWord, code, seconds});
            ga.repairAllFileResultGa({shortWord, QStringLiteral("1")});
        });
    });
}
