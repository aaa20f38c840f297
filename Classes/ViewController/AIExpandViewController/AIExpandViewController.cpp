/*
 * Runs the image-expansion page: a strip of photos, a preview, a prompt and the job that extends
 * the chosen photo. setDataSource() fills the rows, reloadStrip() makes one item per row at the
 * same index, and previewModel() sets the preview and the buttons from the current row's state. A
 * start or retry ends in startAIExpand(); the client's callbacks return through
 * AIExpandPageDelegate on the main queue to jobFinished() or jobFailed(). While m_isExpanding is
 * set, selecting, deleting, starting and exporting are refused.
 */
#include "ViewController/AIExpandViewController/AIExpandViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <ZoDuzeDod/Helper.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include <atomic>
#include <unistd.h>

#include "CustomUI/Button/ImageButton.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/ScrollView/PvkScrollView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Manager/Request/ImageExpandDelegate.h"
#include "Model/AIExpandModel.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/ImportFailItem.h"
#include "Model/RepairedFileModel.h"
#include "UserDefaults.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItem.h"
#include "ViewController/AIExpandViewController/AIExpandResultPanel.h"
#include "ViewController/AIExpandViewController/AIExpandStartButton.h"
#include "WindowController/AIExpandPhotoTipWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"

using namespace std::chrono_literals;

namespace {

// Set in the user defaults once the tutorial has been offered, so it opens by itself on the first
// visit only.
const QString kFirstEntryKey = QStringLiteral("FirstEntryAIExpandView");
constexpr int kStripItemSpacing = 6;
constexpr int kScrollStep = 140;
constexpr int kPanelHeight = 44;

// Holds a replacement for the disk permission test, shared by every page. It is empty until
// setAccessCheckForTesting() fills it, and an empty one means the real access() call is used.
AIExpandViewController::AccessCheck& accessCheck()
{
    static AIExpandViewController::AccessCheck check;
    return check;
}

bool isReadableAndWritable(const QString& path)
{
    if (accessCheck())
        return accessCheck()(path);
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

// Wall-clock seconds with millisecond fractions. The clock can be set back between two readings,
// which is why usageLabels() does not let a duration go below 0.
double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The picture at path, decoded on a global queue at most as large as box, into the label; a later
// load into the same label wins.
void loadScaled(QLabel* label, const QString& path, const QSize& box)
{
    // One counter serves all labels, and each label remembers the number of its newest load. If
    // loads 7 and 8 go to the same label and 7 finishes last, its number no longer matches the
    // stored 8 and its picture is dropped.
    static std::atomic<quint64> counter{0};
    const quint64 token = ++counter;
    label->setProperty("mqLoadToken", token);
    // The old picture goes at once, so a slow or failed decode does not leave the previous photo
    // showing. The token was raised before this, so an empty path also cancels a load still under
    // way.
    label->clear();
    if (path.isEmpty())
        return;
    QPointer<QLabel> guard = label;
    // A box without area, as before the first layout, falls back to 800 x 600.
    const QSize limit = box.isValid() && !box.isEmpty() ? box : QSize(800, 600);
    // The worker only carries the guarded label pointer along; the label itself is touched on the
    // main queue, where widgets must be used.
    DispatchQueue::global().async([guard, path, limit, token] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // The size comes from the file's header, before decoding, so a large photo is reduced
        // while it is read. Pictures are only made smaller: 4000 x 3000 in a box of 800 x 600 is
        // read at 800 x 600, while 300 x 200 stays as it is.
        QSize size = reader.size();
        if (size.isValid()) {
            if (size.width() > limit.width() || size.height() > limit.height())
                size.scale(limit, Qt::KeepAspectRatio);
            reader.setScaledSize(size);
        }
        // A file that cannot be read gives a null image, which leaves the label empty.
        const QImage image = reader.read();
        DispatchQueue::main().async([guard, image, token] {
            if (guard && guard->property("mqLoadToken").toULongLong() == token)
                guard->setPixmap(QPixmap::fromImage(image));
        });
    });
}

// Prefers the size the model already knows and reads the file's header only when that is missing
// or empty. A null model gives an invalid size.
QSize pixelSize(const std::shared_ptr<FileModel>& model)
{
    if (!model)
        return {};
    const QSizeF size = model->size();
    if (size.isValid() && !size.isEmpty())
        return QSize(int(size.width()), int(size.height()));
    return QImageReader(model->filePath()).size();
}

QLabel* makeLabel(QWidget* parent, const char* name, int pixelSize, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// The client's callbacks, moved to the main queue for a page that may be gone by then.
class AIExpandPageDelegate : public ImageExpandDelegate
{
public:
    // The page holds this object through m_expandDelegate, and the way back is a guarded pointer,
    // so a callback that comes after the page is destroyed finds null and does nothing.
    explicit AIExpandPageDelegate(AIExpandViewController* page) : m_page(page) {}

    // The flag passed to jobFailed() tells the two failures apart: false here, true for a failed
    // download. Only false lets an earlier result of the row come back.
    void imageExpandFailed(const std::shared_ptr<FileModel>&, const QString& error) override
    {
        QeLogInfo(QStringLiteral("Image expand failed: %1").arg(error));
        post([error](AIExpandViewController* page) { page->jobFailed(error, false); });
    }
    // The job does not end here. The page waits for the download callback, which brings the file
    // it can show, and keeps its loading overlay up until then.
    void imageExpandFinished(const std::shared_ptr<FileModel>&, const QString&) override {}
    void expandedImageDownloadFinished(const std::shared_ptr<FileModel>& result) override
    {
        post([result](AIExpandViewController* page) { page->jobFinished(result); });
    }
    void expandedImageDownloadFailed(const std::shared_ptr<FileModel>&, const QString& error) override
    {
        QeLogInfo(QStringLiteral("Expanded image download failed: %1").arg(error));
        post([error](AIExpandViewController* page) { page->jobFailed(error, true); });
    }

private:
    // The page pointer is copied into the queued work, so the work does not need this delegate to
    // be alive when it runs. The test for a destroyed page is made on the main queue, right before
    // the call.
    void post(std::function<void(AIExpandViewController*)> work)
    {
        QPointer<AIExpandViewController> page = m_page;
        DispatchQueue::main().async([page, work] {
            if (page)
                work(page);
        });
    }
    QPointer<AIExpandViewController> m_page;
};

AIExpandViewController::AIExpandViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIExpandViewController"));
    setAutoFillBackground(true);
    buildViews();

    // The flag is shared outside this page and the destructor does not reset it, so a new page
    // starts by clearing what an earlier one may have left.
    Utilities::setIsAIExpandingPhoto(0);
    m_expandDelegate = std::make_shared<AIExpandPageDelegate>(this);
    ApiRequestManager::defaultManager().setExpandDelegate(m_expandDelegate);
    GABuriedManager::defaultManager().showAIExpandPageGA();

    QPointer<AIExpandViewController> self = this;
    // The handler only queues the work. Removing the observer does not recall work already queued,
    // so the guarded pointer is tested again when it runs.
    m_backObserver = NotificationCenter::defaultCenter().addObserver(
        AIExpandBackClickNotification, [self](const QString&, const QVariantMap&, const void*) {
            DispatchQueue::main().async([self] {
                if (self)
                    self->aiExpandConfirmBack();
            });
        });
}

// The page puts itself on the application as an event filter while the tips are open, and it may
// be destroyed in that state. The application object can already be gone at shutdown, hence the
// test.
AIExpandViewController::~AIExpandViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_backObserver);
    if (qApp)
        qApp->removeEventFilter(this);
}

void AIExpandViewController::setAccessCheckForTesting(AccessCheck check)
{
    accessCheck() = std::move(check);
}

// Builds the whole view tree once and leaves it in the state of a page without rows. The floating
// parts (tips, loading overlay, scroll buttons) belong to no layout, so other methods must place
// them: fadeTips(), resizeEvent() with showLoadingView(), and reloadStrip().
void AIExpandViewController::buildViews()
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(24);

    // Left: the preview and the strip.
    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    m_previewBox = new QStackedWidget(this);
    m_previewBox->setObjectName(QStringLiteral("previewBox"));
    m_previewBox->setMinimumSize(400, 300);
    m_previewBoxView = new QWidget(m_previewBox);
    m_previewBoxView->setObjectName(QStringLiteral("previewBoxView"));
    auto* single = new QVBoxLayout(m_previewBoxView);
    m_originImg = new QLabel(m_previewBoxView);
    m_originImg->setObjectName(QStringLiteral("originImg"));
    m_originImg->setAlignment(Qt::AlignCenter);
    m_originImg->setMinimumSize(1, 1);
    // A label normally asks for the size of its pixmap. Ignoring that hint keeps a large picture
    // from pushing the layout apart; the label takes the space it is given.
    m_originImg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_cannotPreview = makeLabel(m_previewBoxView, "cannotPreview", 13);
    m_cannotPreview->setText(localizedString("Preview unavailable."));
    m_cannotPreview->setAlignment(Qt::AlignCenter);
    m_cannotPreview->hide();
    single->addWidget(m_originImg, 1);
    single->addWidget(m_cannotPreview);
    m_expandedView = new QWidget(m_previewBox);
    m_expandedView->setObjectName(QStringLiteral("expandedView"));
    auto* pair = new QHBoxLayout(m_expandedView);
    pair->setSpacing(12);
    // Builds one half of the before/after view and hands the labels back through the reference
    // parameters, so both halves are made alike. The equal stretch keeps them the same width
    // whatever their pictures are.
    auto makeSide = [this, pair](QLabel*& image, QLabel*& type, QLabel*& resolution, const char* imageName, const char* typeName,
                                 const char* resolutionName, const char* text) {
        auto* column = new QVBoxLayout;
        image = new QLabel(m_expandedView);
        image->setObjectName(QString::fromLatin1(imageName));
        image->setAlignment(Qt::AlignCenter);
        image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        auto* caption = new QHBoxLayout;
        type = makeLabel(m_expandedView, typeName, 12, true);
        type->setText(localizedString(text));
        resolution = makeLabel(m_expandedView, resolutionName, 12);
        caption->addWidget(type);
        caption->addWidget(resolution);
        caption->addStretch();
        column->addWidget(image, 1);
        column->addLayout(caption);
        pair->addLayout(column, 1);
    };
    makeSide(m_leftPreviewImage, m_infoTypeLable, m_infoResolutionLable, "leftPreviewImage", "infoTypeLable", "infoResolutionLable", "Before");
    makeSide(m_rightPreviewImage, m_infoTypeEnhancedLable, m_infoResolutionEnhancedLable, "rightPreviewImage", "infoTypeEnhancedLable",
             "infoResolutionEnhancedLable", "After");
    m_previewBox->addWidget(m_previewBoxView);
    m_previewBox->addWidget(m_expandedView);
    left->addWidget(m_previewBox, 1);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setFixedHeight(AIExpandCollectionViewItem::kHeight + 16);
    m_stripLayout = new QHBoxLayout(strip);
    m_stripLayout->setContentsMargins(12, 0, 12, 0);
    m_collectionScrollView = new PvkScrollView(strip);
    m_collectionScrollView->setObjectName(QStringLiteral("collectionScrollView"));
    m_collectionScrollView->setShowVerticalScroller(false);
    m_collectionScrollView->setShowHorizontalScroller(true);
    m_collectionScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionScrollView->setFocusPolicy(Qt::StrongFocus);
    m_stripContent = new QWidget;
    m_stripContent->setObjectName(QStringLiteral("collectionView"));
    m_stripRow = new QHBoxLayout(m_stripContent);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(kStripItemSpacing);
    // The content widget takes exactly the size its items need, so the scroll range follows the
    // number of items instead of squeezing them into the visible width.
    m_stripRow->setSizeConstraint(QLayout::SetFixedSize);
    m_collectionScrollView->setWidget(m_stripContent);
    m_stripLayout->addWidget(m_collectionScrollView);
    // The scroll buttons are direct children of the strip, not of its layout. reloadStrip() finds
    // the strip as their parent and positions them by its size, so they must keep that parent.
    m_lastScrollBtn = new ImageButton(strip);
    m_lastScrollBtn->setObjectName(QStringLiteral("lastScrollBtn"));
    m_lastScrollBtn->setImageName(QStringLiteral("aiexpand_scroll_last"));
    m_nextScrollBtn = new ImageButton(strip);
    m_nextScrollBtn->setObjectName(QStringLiteral("nextScrollBtn"));
    m_nextScrollBtn->setImageName(QStringLiteral("aiexpand_scroll_next"));
    for (ImageButton* b : {m_lastScrollBtn, m_nextScrollBtn}) {
        b->setFixedSize(24, 24);
        b->hide();
    }
    connect(m_lastScrollBtn, &QAbstractButton::clicked, this, [this] { leftScrollAction(); });
    connect(m_nextScrollBtn, &QAbstractButton::clicked, this, [this] { rightScrollAction(); });
    left->addWidget(strip);
    root->addLayout(left, 1);

    // Right: the information column, the prompt and the buttons.
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("infoColumn"));
    info->setFixedWidth(300);
    auto* column = new QVBoxLayout(info);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* infoTitle1 = makeLabel(info, "infoTitle1", 14, true);
    infoTitle1->setText(localizedString("Feature Overview"));
    auto* info1 = makeLabel(info, "info1", 12);
    info1->setWordWrap(true);
    info1->setText(localizedString("AI Extend Image can use AI to fill and outpaint the missing areas of an image based on your text prompts. The more detailed prompts generate better effects."));
    auto* infoTitle2 = makeLabel(info, "infoTitle2", 14, true);
    infoTitle2->setText(localizedString("User Guide"));
    auto* info2 = makeLabel(info, "info2", 12);
    info2->setWordWrap(true);
    info2->setText(QStringLiteral("%1\n%2\n%3")
                       .arg(localizedString("Step 1. Select an image that needs further expanding."),
                            localizedString("Step 2. Enter text prompts."),
                            localizedString("Step 3. Click \"AI Expand Image\" to start.")));
    auto* title3Row = new QHBoxLayout;
    auto* infoTitle3 = makeLabel(info, "infoTitle3", 14, true);
    infoTitle3->setText(localizedString("AI Expand Prompts"));
    m_tipsBtn = new ImageButton(info);
    m_tipsBtn->setObjectName(QStringLiteral("tipsBtn"));
    m_tipsBtn->setImageName(QStringLiteral("help"));
    m_tipsBtn->setFixedSize(16, 16);
    connect(m_tipsBtn, &QAbstractButton::clicked, this, [this] { tipsAction(); });
    title3Row->addWidget(infoTitle3);
    title3Row->addWidget(m_tipsBtn);
    title3Row->addStretch();
    column->addWidget(infoTitle1);
    column->addWidget(info1);
    column->addWidget(infoTitle2);
    column->addWidget(info2);
    const bool french = InfoPlistModel::languageCode() == QStringLiteral("fr");
    column->addSpacing(french ? 5 : 12);
    column->addLayout(title3Row);

    auto* textScrollView = new VyTView(info);
    textScrollView->setObjectName(QStringLiteral("textScrollView"));
    textScrollView->setCornerRadius(6);
    textScrollView->setBorderWidth(1);
    textScrollView->setBorderColor(ColorRepair::alerBorderColor());
    textScrollView->setFixedHeight(140);
    auto* textLayout = new QVBoxLayout(textScrollView);
    textLayout->setContentsMargins(1, 1, 1, 1);
    m_textView = new QPlainTextEdit(textScrollView);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->document()->setDocumentMargin(7);
    QFont promptFont = m_textView->font();
    promptFont.setPixelSize(12);
    m_textView->setFont(promptFont);
    textLayout->addWidget(m_textView);
    m_placeholderString = makeLabel(textScrollView, "placeholderString", 12);
    m_placeholderString->setText(localizedString("Please use [English] to describe the missing parts you want to expand in the photo."));
    m_placeholderString->setWordWrap(true);
    // The hint is a label lying over the editor. Letting the mouse through means a click on it
    // still puts the cursor into the text.
    m_placeholderString->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderString->setGeometry(14, 8, 270, 40);
    m_placeholderString->setStyleSheet(QStringLiteral("color: gray;"));
    connect(m_textView, &QPlainTextEdit::textChanged, this, [this] { promptChanged(); });
    // This uses m_tipsView, which is created further down, so nothing between here and there may
    // move the cursor of the prompt.
    connect(m_textView, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_tipsView->isVisible())
            fadeTips(false);
    });
    column->addWidget(textScrollView);
    column->addStretch();

    m_startBtn = new AIExpandStartButton(info);
    m_startBtn->setObjectName(QStringLiteral("startBtn"));
    m_startBtn->setFixedHeight(40);
    m_startBtn->setNormalBGColor(QColor(48, 133, 255));
    m_startBtn->setTextColor(QColor(251, 251, 252));
    m_startBtn->setBgHighlightColor(QColor(89, 169, 255));
    m_startBtn->setBgClickColor(QColor(32, 109, 255));
    QColor disabled = ColorRepair::themeColor().color();
    disabled.setAlphaF(0.7);
    m_startBtn->setBgDisableColor(disabled);
    m_startBtn->setButtonText(localizedString("AI Expand Image"));
    connect(m_startBtn, &QAbstractButton::clicked, this, [this] { startAction(); });
    auto* buttons = new QHBoxLayout;
    m_retryBtn = new VyTButton(info);
    m_retryBtn->setObjectName(QStringLiteral("retryBtn"));
    m_retryBtn->setText(localizedString("Retry"));
    VyTButtonCustom::setUIBorderThemeColor(*m_retryBtn);
    m_exportBtn = new VyTButton(info);
    m_exportBtn->setObjectName(QStringLiteral("exportBtn"));
    m_exportBtn->setText(localizedString("Export"));
    VyTButtonCustom::setUIFillThemeColor(*m_exportBtn);
    // Retry and Export start hidden; previewModel() swaps them with the start button once the
    // current row has a result.
    for (VyTButton* b : {m_retryBtn, m_exportBtn}) {
        b->setFixedHeight(40);
        b->hide();
        buttons->addWidget(b, 1);
    }
    connect(m_retryBtn, &QAbstractButton::clicked, this, [this] { retryAction(); });
    connect(m_exportBtn, &QAbstractButton::clicked, this, [this] { exportAction(); });
    column->addWidget(m_startBtn);
    column->addLayout(buttons);
    root->addWidget(info);

    // Parented to the page so it can float over the columns. Its width of 280 belongs with the 140
    // in fadeTips(), which is half of it.
    m_tipsView = new VyTView(this);
    m_tipsView->setObjectName(QStringLiteral("tipsView"));
    m_tipsView->setBackgroundColor(ColorRepair::aiexpend_panelbg());
    m_tipsView->setBorderColor(ColorRepair::alerBorderColor());
    m_tipsView->setBorderWidth(1);
    m_tipsView->setCornerRadius(8);
    auto* tips = new QVBoxLayout(m_tipsView);
    auto* tipsTitle = makeLabel(m_tipsView, "tipsTitle", 13, true);
    tipsTitle->setText(localizedString("Prompt Guidelines"));
    auto* tipsLabel = makeLabel(m_tipsView, "tipsLabel", 12);
    tipsLabel->setWordWrap(true);
    tipsLabel->setText(QStringLiteral("%1\n%2\n%3")
                           .arg(localizedString("1. Text prompts are dispensable."),
                                localizedString("2. Prompts are used to improve the filling and processing results."),
                                localizedString("3. Recommend: Enter prompts in English to get better results.")));
    tips->addWidget(tipsTitle);
    tips->addWidget(tipsLabel);
    m_tipsView->resize(280, 120);
    m_tipsView->hide();

    // The 10 x 10 rectangle is only a start value; the overlay gets the page's full size on resize
    // and when a job begins. While shown, it lies over the other controls and keeps clicks from
    // them.
    m_loadingView = new TrackingAreaView(QRect(0, 0, 10, 10), this);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_loadingView->setBackgroundColor(QColor(0, 0, 0, 128));
    m_loadingLabel = makeLabel(m_loadingView, "loadingLabel", 14, true);
    m_loadingLabel->setText(localizedString("AI Expanding Image..."));
    m_loadingLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    // Takes the start button's exact rectangle in resizeEvent(), so during a job the spinner
    // appears where the button was.
    m_loadingBtnView = new VyTView(m_loadingView);
    m_loadingBtnView->setObjectName(QStringLiteral("loadingBtnView"));
    m_loadingBtnView->setBackgroundColor(ColorRepair::themeColor());
    m_loadingBtnView->setCornerRadius(6);
    m_loadingImage = new QLabel(m_loadingBtnView);
    m_loadingImage->setObjectName(QStringLiteral("loadingImage"));
    m_loadingImage->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("aiExpand.btn.loading"))));
    m_loadingImage->setAlignment(Qt::AlignCenter);
    m_loadingView->hide();
}

QList<std::shared_ptr<FileModel>> AIExpandViewController::images() const
{
    QList<std::shared_ptr<FileModel>> out;
    for (const auto& row : m_dataSources)
        out.append(row->model());
    return out;
}

// Replaces all rows; the page lets go of the earlier ones and their results. Status 6 takes the
// files from advanceRepairedFiles(), any other status from repairedFiles(). A null view model, or
// one without a repaired model, leaves the page empty with index -1.
void AIExpandViewController::setDataSource(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_fileModel = viewModel;
    m_dataSources.clear();
    const auto result = viewModel ? viewModel->repairedModel() : nullptr;
    if (result) {
        const auto files = viewModel->status() == 6 ? result->advanceRepairedFiles() : result->repairedFiles();
        for (const auto& file : files)
            m_dataSources.append(AIExpandModel::initWithFileModel(file));
    }
    // Must be set before reloadStrip(), which marks the item at this index as selected.
    m_selectedIndex = m_dataSources.isEmpty() ? -1 : 0;
    reloadStrip();
    selectFirstCollectionViewItem();
}

AIExpandResultPanel* AIExpandViewController::expandSuccessPanel() const
{
    return m_expandSuccessPanel;
}

AIExpandPhotoTipWindowController* AIExpandViewController::tipWindow() const
{
    return m_tipWindow;
}

int AIExpandViewController::scrollViewLeftLayout() const
{
    return m_stripLayout->contentsMargins().left();
}

int AIExpandViewController::scrollViewRightLayout() const
{
    return m_stripLayout->contentsMargins().right();
}

// Throws all items away and builds them again from the rows, so m_items and m_dataSources match
// index for index afterwards. Any change to the rows must be followed by this before an index is
// used on both lists. It also runs on each page resize, as the scroll buttons' places depend on
// the strip's width.
void AIExpandViewController::reloadStrip()
{
    // The deletion is deferred because this can run inside an item's own delete click; destroying
    // that item here would pull it away under its running handler.
    for (auto* item : std::as_const(m_items))
        item->deleteLater();
    m_items.clear();
    for (int i = 0; i < m_dataSources.size(); ++i) {
        const auto& row = m_dataSources[i];
        auto* item = new AIExpandCollectionViewItem(m_stripContent);
        item->setDelegate(this);
        item->setModel(row);
        item->setText(QFileInfo(row->filePath()).fileName());
        // Setting the mark this way does not call the delegate, so a rebuild does not count as a
        // click.
        item->setSelected(i == m_selectedIndex);
        item->setThumbnailImage(row->thumbnail());
        m_stripRow->addWidget(item);
        m_items.append(item);
    }
    // From six rows on, the scroll buttons appear and the margins widen to make room: a button 24
    // wide at x 10 ends at 34, leaving 10 px to the items at 44. On the right, width - 34 gives
    // the same picture mirrored.
    const bool many = m_dataSources.size() >= 6;
    const int margin = many ? 44 : 12;
    m_stripLayout->setContentsMargins(margin, 0, margin, 0);
    m_lastScrollBtn->setVisible(many);
    m_nextScrollBtn->setVisible(many);
    QWidget* strip = m_lastScrollBtn->parentWidget();
    m_lastScrollBtn->move(10, (strip->height() - 24) / 2);
    m_nextScrollBtn->move(strip->width() - 34, (strip->height() - 24) / 2);
    m_stripContent->adjustSize();
}

// Brings the item marks and the rows' select states in line with the index, without changing the
// preview. Both lists must have the same length here.
void AIExpandViewController::selectIndex(int index)
{
    m_selectedIndex = index;
    for (int i = 0; i < m_items.size(); ++i) {
        m_items[i]->setSelected(i == index);
        m_dataSources[i]->setSelectState(i == index ? 1 : 0);
    }
}

// Keeps an index that is still in range and falls back to the first row only when it is not. With
// no rows it shows the empty page.
void AIExpandViewController::selectFirstCollectionViewItem()
{
    if (m_dataSources.isEmpty()) {
        m_selectedIndex = -1;
        previewModel(nullptr);
        return;
    }
    if (m_selectedIndex < 0 || m_selectedIndex >= m_dataSources.size())
        m_selectedIndex = 0;
    selectIndex(m_selectedIndex);
    previewModel(m_dataSources[m_selectedIndex]);
}

// The one place that derives preview, buttons and rating panel from a row, so it is called after
// each change of the current row or of its state. The start button and the Retry/Export pair are
// shown in turn, never together, when it returns.
void AIExpandViewController::previewModel(const std::shared_ptr<AIExpandModel>& row)
{
    // Comes first because the panel belongs to the row shown before, and showExpandSuccessPanel()
    // does nothing while one is still registered.
    dismissPanel();
    m_currentExpandModel = row;
    if (!row) {
        // No row is left: nothing to act on.
        m_previewBox->setCurrentWidget(m_previewBoxView);
        m_originImg->clear();
        m_retryBtn->hide();
        m_exportBtn->hide();
        m_startBtn->show();
        m_startBtn->setEnabled(false);
        return;
    }
    // Undoes the disabling done when the last row was removed, in case new rows have come since.
    m_startBtn->setEnabled(true);
    if (row->isExpanded()) {
        // The question is put each time an unrated result is shown; either vote sets the mark that
        // stops it.
        if (!row->isisAppraise())
            showExpandSuccessPanel();
        m_previewBox->setCurrentWidget(m_expandedView);
        // Each side gets half the box: 900 x 600 gives 450 x 600 to decode into. The minimum of 1
        // keeps the size from becoming empty, which loadScaled() would replace by its default box.
        const QSize half(std::max(1, m_previewBox->width() / 2), std::max(1, m_previewBox->height()));
        loadScaled(m_leftPreviewImage, row->filePath(), half);
        const auto result = row->expandedModel();
        if (result && QFileInfo::exists(result->filePath()))
            loadScaled(m_rightPreviewImage, result->filePath(), half);
        else
            m_rightPreviewImage->clear();
        m_exportBtn->show();
        m_retryBtn->show();
        m_startBtn->hide();
        const QSize before = pixelSize(row->model());
        const QSize after = pixelSize(result);
        m_infoResolutionLable->setText(QStringLiteral("%1x%2").arg(before.width()).arg(before.height()));
        m_infoResolutionEnhancedLable->setText(QStringLiteral("%1x%2").arg(after.width()).arg(after.height()));
    } else {
        m_previewBox->setCurrentWidget(m_previewBoxView);
        loadScaled(m_originImg, row->filePath(), m_previewBox->size());
        m_exportBtn->hide();
        m_retryBtn->hide();
        m_startBtn->show();
    }
}

// Two checks limit the tutorial: m_guideShown skips later show events of this page, and the stored
// key skips later pages and sessions. The key is written before the window opens, so a tutorial
// that was closed early does not return.
void AIExpandViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guideShown)
        return;
    m_guideShown = true;
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kFirstEntryKey))
        return;
    defaults.setValue(kFirstEntryKey, true);
    defaults.synchronize();
    GABuriedManager::defaultManager().showAIExpandTutorialGA();
    QPointer<AIExpandViewController> self = this;
    // Opening is queued so that the page's own show event is finished before a sheet goes on top
    // of it.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->m_tipWindow = new AIExpandPhotoTipWindowController;
        self->m_tipWindow->beginSheetCompletionHandler({});
    });
}

// Moves everything that no layout manages. The start button's rectangle is converted to page
// coordinates because the button sits in the information column while the overlay spans the page.
void AIExpandViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_loadingView->setGeometry(rect());
    m_loadingLabel->setGeometry(0, height() / 2 - 20, width(), 24);
    const QRect start(m_startBtn->mapTo(this, QPoint(0, 0)), m_startBtn->size());
    m_loadingBtnView->setGeometry(start);
    m_loadingImage->setGeometry(m_loadingBtnView->rect());
    placePanel();
    reloadStrip();
}

// Keeps m_lastPrompt as the last accepted text and goes back to it when the new one is too long.
// The cursor returns to where the edit began: with 100 characters accepted and a refused paste of
// 10 at position 40, the cursor stands at 50 and the text has 110, so 50 - (110 - 100) gives 40.
void AIExpandViewController::promptChanged()
{
    const QString text = m_textView->toPlainText();
    if (text.size() > kMaxPromptLength) {
        // Refused whole, whatever brought it (keys, paste, drop, input method).
        const int position = std::min<int>(m_lastPrompt.size(), m_textView->textCursor().position() - int(text.size() - m_lastPrompt.size()));
        // Restoring the text would emit textChanged and enter this method again; the blocker also
        // keeps the cursor move from closing the tips.
        const QSignalBlocker blocker(m_textView);
        m_textView->setPlainText(m_lastPrompt);
        QTextCursor cursor = m_textView->textCursor();
        cursor.setPosition(std::max(0, position));
        m_textView->setTextCursor(cursor);
    } else {
        m_lastPrompt = text;
    }
    // Both branches leave the editor showing m_lastPrompt, so the hint can be decided from it.
    m_placeholderString->setVisible(m_lastPrompt.isEmpty());
}

void AIExpandViewController::tipsAction()
{
    GABuriedManager::defaultManager().clickPromptRules();
    fadeTips(true);
}

// Opens the tips under the help button, centred on its left edge but held inside the page. On a
// page 1200 wide the largest x is 920, so a button at 1100 gives 920 instead of 960. Closing
// happens in two steps: the filter goes at once and the view is hidden 330 ms later.
void AIExpandViewController::fadeTips(bool in)
{
    if (in) {
        const QPoint at = m_tipsBtn->mapTo(this, QPoint(0, m_tipsBtn->height() + 4));
        m_tipsView->move(std::max(0, std::min(at.x() - 140, width() - m_tipsView->width())), at.y());
        m_tipsView->show();
        m_tipsView->raise();
        // The filter sits on the application so that it sees presses on any widget, including
        // children that would handle the press themselves.
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    QPointer<VyTView> tips = m_tipsView;
    DispatchQueue::main().asyncAfter(330ms, [tips] {
        if (tips)
            tips->hide();
    });
}

// Closes the tips on a press that lands on this page outside them; presses in other windows leave
// them open. The position is compared in global coordinates because the watched object differs
// from press to press, and it need not be a widget at all. The event is not consumed, so the press
// still does its normal work.
bool AIExpandViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && m_tipsView->isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const bool onPage = widget && (widget == this || isAncestorOf(widget));
        const bool onTips = QRect(m_tipsView->mapToGlobal(QPoint(0, 0)), m_tipsView->size()).contains(global);
        if (onPage && !onTips)
            fadeTips(false);
    }
    return QWidget::eventFilter(watched, event);
}

// One step is 140 px, a little less than an item with its gap (146 + 6 = 152), so part of the
// previous view stays visible. The result stops at the bar's end: from 100 it goes to 0.
void AIExpandViewController::leftScrollAction()
{
    QScrollBar* bar = m_collectionScrollView->horizontalScrollBar();
    bar->setValue(std::max(bar->minimum(), bar->value() - kScrollStep));
}

void AIExpandViewController::rightScrollAction()
{
    QScrollBar* bar = m_collectionScrollView->horizontalScrollBar();
    bar->setValue(std::min(bar->maximum(), bar->value() + kScrollStep));
}

// Gives -1 for an item that is no longer in the strip, such as one waiting for its deferred
// deletion. Callers must test for that before using the index on m_dataSources.
int AIExpandViewController::indexOf(AIExpandCollectionViewItem* item) const
{
    return int(m_items.indexOf(item));
}

int AIExpandViewController::indexOfRow(const std::shared_ptr<AIExpandModel>& row) const
{
    return int(m_dataSources.indexOf(row));
}

// The item has already marked itself selected when it calls. During a job another item has to give
// that mark back, and the running one is simply left alone. Otherwise the old item and its row are
// cleared, the index moves and the row is shown. A click on the item already selected loads its
// preview again.
void AIExpandViewController::aiExpandCollectionViewItemClicked(AIExpandCollectionViewItem* item)
{
    const int i = indexOf(item);
    const int s = m_selectedIndex;
    if (i < 0)
        return;
    if (i != s) {
        if (m_isExpanding) {
            item->setSelected(false);
            return;
        }
        if (s >= 0 && s < m_items.size()) {
            m_items[s]->setSelected(false);
            m_dataSources[s]->setSelectState(0);
        }
    } else if (m_isExpanding) {
        return;
    }
    // The index moves only if the item really carries the mark, so index, item and row state keep
    // agreeing.
    if (item->isSelected()) {
        m_selectedIndex = i;
        m_dataSources[i]->setSelectState(1);
    }
    if (i != 0)
        GABuriedManager::defaultManager().userSelectImageGA();
    previewModel(m_dataSources[i]);
    m_collectionScrollView->setFocus();
}

void AIExpandViewController::aiExpandCollectionViewItemCheckBoxClicked(AIExpandCollectionViewItem*)
{
    m_collectionScrollView->setFocus();
}

// Refused during a job: m_runningRow does not own its row, and taking the row out of the list
// could leave the result with nowhere to go. After reloadStrip() the item passed in is only
// waiting for deletion, so work goes on with the new m_items.
void AIExpandViewController::aiExpandCollectionViewItemDelete(AIExpandCollectionViewItem* item)
{
    const int index = indexOf(item);
    if (m_isExpanding || index < 0 || index >= m_dataSources.size())
        return;
    // The last row is handled apart because the normal path ends by clicking a remaining item, and
    // here there is none.
    if (m_dataSources.size() == 1) {
        m_dataSources.clear();
        m_selectedIndex = -1;
        reloadStrip();
        previewModel(nullptr);
        return;
    }
    m_dataSources.removeAt(index);
    // Keeps the same photo selected when an earlier one goes: with index 2 selected, deleting row
    // 0 makes it 1. Deleting the selected row moves the selection to the first.
    if (index == m_selectedIndex)
        m_selectedIndex = 0;
    else if (index < m_selectedIndex)
        --m_selectedIndex;
    reloadStrip();
    selectIndex(m_selectedIndex);
    aiExpandCollectionViewItemClicked(m_items[m_selectedIndex]);
}

// Wraps the handler so that callers may pass none, as for a notice that only needs closing.
void AIExpandViewController::showAlert(AlertWindowController* alert, std::function<void(qint64)> done)
{
    alert->beginSheetCompletionHandler([done = std::move(done)](qint64 response) {
        if (done)
            done(response);
    });
}

// On OK it also takes down the loading overlay, because jobFailed() comes here with the overlay
// still up. Called before a job has started, the same steps just show the current row again.
void AIExpandViewController::showNetworkError()
{
    QPointer<AIExpandViewController> self = this;
    showAlert(AlertWindowController::alertWithMessage(localizedString("Network Error!"),
                                                      localizedString("Network error. Please check your internet connection and try again."),
                                                      localizedString("OK"), QString(), 6),
              [self](qint64 response) {
                  if (self && response == 1) {
                      self->hideLoadingView();
                      self->previewModel(self->currentExpandModel());
                  }
              });
}

// The checks go from outside in: network, file type, then the hint about an empty prompt. Only a
// click that passes all of them is counted and timed, and none of the early returns changes the
// row or the job state.
void AIExpandViewController::startAction()
{
    const auto row = currentExpandModel();
    if (!row || m_isExpanding)
        return;
    if (!Helper::isConnectNetwork()) {
        showNetworkError();
        return;
    }
    const QString suffix = QFileInfo(row->filePath()).suffix();
    if (suffix != QStringLiteral("jpg") && suffix != QStringLiteral("jpeg")) {
        auto* sheet = ImportFailDetailWindowController::importWindowController({ImportFailItem{row->filePath(), ImportFailItem::NotSupported}}, true);
        sheet->setAIExpandImageType();
        // Kept while the sheet is open and cleared by its completion handler, which may run after
        // the page is gone.
        m_importFailWindow = sheet;
        QPointer<AIExpandViewController> self = this;
        sheet->beginSheetCompletionHandler([self](qint64) {
            if (self)
                self->m_importFailWindow = nullptr;
        });
        return;
    }
    const QString prompt = m_textView->toPlainText();
    // The first start with an empty prompt only shows the hint. The flag stays set for the life of
    // the page, so the next click goes through with the prompt still empty.
    if (prompt.isEmpty() && !m_isShowNoPromptWordTips) {
        m_isShowNoPromptWordTips = true;
        showAlert(AlertWindowController::alertWithMessage(localizedString("Notice"), localizedString("Add prompts to improve the image expand results."),
                                                          localizedString("OK"), QString(), 9));
        return;
    }
    GABuriedManager::defaultManager().aiExpandStartGA(
        {QString::number(prompt.size()), prompt.isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES"), QString::number(m_dataSources.size())});
    m_startTime = now();
    startAIExpand();
}

// The common end of Start and Retry; callers have already checked the network. It tests row and
// job state again because it can also run later, from an alert or after an export.
void AIExpandViewController::startAIExpand()
{
    const auto row = currentExpandModel();
    if (!row || m_isExpanding)
        return;
    if (row->isExpanded()) {
        // Only the flag is cleared; the old result stays in the row, so jobFailed() can bring it
        // back. The preview returns to the original photo, and this must happen before
        // showLoadingView(), since previewModel() shows the start button that the overlay hides.
        row->setIsExpanded(false);
        previewModel(row);
    }
    m_isExpanding = true;
    Utilities::setIsAIExpandingPhoto(1);
    // Remembered apart from the current row, so the outcome is written to the row that was sent.
    // The link does not keep the row alive, so the handlers test it for null.
    m_runningRow = row;
    showLoadingView();
    ApiRequestManager& client = ApiRequestManager::defaultManager();
    // Set again for each job, as a page constructed since then would have put its own delegate
    // into the shared client.
    client.setExpandDelegate(m_expandDelegate);
    client.startAIExpandPhoto(row->model(), m_textView->toPlainText());
}

// The overlay is raised above anything opened since the page was built, the rating panel included.
// The animation started here is ended by hideLoadingView(), so the two belong together.
void AIExpandViewController::showLoadingView()
{
    m_loadingView->setGeometry(rect());
    m_loadingView->show();
    m_loadingView->raise();
    m_loadingBtnView->show();
    m_loadingImage->show();
    Helper::addAnimation(m_loadingImage);
    m_startBtn->hide();
    m_exportBtn->hide();
}

// Shows the start and the export button whatever the row's state is. Callers follow it with
// previewModel(), which hides the one that does not apply.
void AIExpandViewController::hideLoadingView()
{
    m_loadingView->hide();
    m_loadingBtnView->hide();
    Helper::removeAnimation(m_loadingImage, false);
    m_startBtn->show();
    m_exportBtn->show();
}

// Eight values in a fixed order, to which jobFailed() adds the error as a ninth. A missing row
// gives empty strings rather than fewer entries, so the positions hold. The duration is cut to
// whole seconds: 12.9 is reported as 12.
QStringList AIExpandViewController::usageLabels(const std::shared_ptr<AIExpandModel>& row) const
{
    const QFileInfo file(row ? row->filePath() : QString());
    const auto model = row ? row->model() : nullptr;
    return {QString::number(qulonglong(std::max(0.0, m_endTime - m_startTime))),
            m_textView->toPlainText().isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES"),
            file.fileName(),
            file.suffix(),
            row ? row->fileSize() : QString(),
            model ? model->dimensions() : QString(),
            QString(),
            row ? row->deviceModel() : QString()};
}

// Clears the job state before any alert opens, while the overlay stays up behind the alert until
// it is answered. The running row is taken out of m_runningRow before the reset, as the report and
// the restoring below still need it.
void AIExpandViewController::jobFailed(const QString& error, bool download)
{
    const auto row = m_runningRow.lock();
    m_runningRow.reset();
    m_isExpanding = false;
    Utilities::setIsAIExpandingPhoto(0);
    m_endTime = now();
    GABuriedManager::defaultManager().expandFailGA(usageLabels(row) << error);
    // A retry had switched the row back to its original. When the expansion itself failed, the
    // earlier result is still in the row and is shown again; after a failed download the row stays
    // unexpanded.
    if (!download && row && row->expandedModel())
        row->setIsExpanded(true);
    QPointer<AIExpandViewController> self = this;
    auto settle = [self](qint64 response) {
        if (self && response == 1) {
            self->hideLoadingView();
            self->previewModel(self->currentExpandModel());
        }
    };
    // A failure without a connection is reported as a network error instead. That alert does the
    // same tidying up on OK, so settle is not passed to it.
    if (Helper::isConnectNetwork())
        showAlert(AlertWindowController::alertWithMessage(localizedString("Notice"), localizedString("Failed to expand the image."), localizedString("OK"), QString(), 6), settle);
    else
        showNetworkError();
}

// Writes the result into the row that was sent, then lets previewModel() switch to the
// before/after view. If that row no longer exists, for instance after new data was set, only the
// page's job state is reset.
void AIExpandViewController::jobFinished(const std::shared_ptr<FileModel>& result)
{
    const auto row = m_runningRow.lock();
    m_runningRow.reset();
    m_isExpanding = false;
    Utilities::setIsAIExpandingPhoto(0);
    if (row) {
        row->setIsExpanded(true);
        // A new result has not been rated, so the panel may ask again even if the one before it
        // was.
        row->setIsisAppraise(false);
        // A new result has not been saved yet, whatever happened to the one before it.
        row->setIsExported(false);
        row->setExpandedModel(result);
    }
    m_endTime = now();
    GABuriedManager::defaultManager().expandSuccess(usageLabels(row));
    hideLoadingView();
    previewModel(currentExpandModel());
}

// Does nothing while a panel is open, so there is at most one registered. The size follows the
// translated question's width and is computed by hand, as the panel has no layout.
void AIExpandViewController::showExpandSuccessPanel()
{
    if (m_expandSuccessPanel)
        return;
    auto* panel = new AIExpandResultPanel(this);
    panel->setObjectName(QStringLiteral("expandSuccessPanel"));
    auto* label = makeLabel(panel, "panelLabel", 12);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setText(localizedString("Are you satisfied with the outcome？"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ColorRepair::alertMiddleText().color());
    label->setPalette(palette);
    label->adjustSize();
    auto makeVote = [panel](const char* name, const QString& image, const QString& hover) {
        auto* b = new VyTButton(panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(20, 20);
        b->setButtonStateImages({imageNamed(image), imageNamed(hover), imageNamed(image), imageNamed(image)});
        return b;
    };
    auto* agree = makeVote("agreeBtn", QStringLiteral("aiexpend_evaluate_agree"), QStringLiteral("aiexpend_evaluate_agree_h"));
    auto* disagree = makeVote("disagreeBtn", QStringLiteral("aiexpend_evaluate_disagree"), QStringLiteral("aiexpend_evaluate_disagree_h"));
    connect(agree, &QAbstractButton::clicked, this, [this] { agreeBtnAction(); });
    connect(disagree, &QAbstractButton::clicked, this, [this] { disagreeBtnAction(); });
    const int m = AIExpandResultPanel::kShadowMargin;
    // For a label 200 wide the card is 332 and the panel 332 + 2 x 18 = 368. The label starts at
    // 42, the first button at 274 and the second at 306, ending at 326, which leaves the same 24
    // px at the right as at the left. The + 1 below is needed because QRect::right() is one less
    // than x + width.
    const int cardWidth = 24 + label->width() + 32 + 20 + 12 + 20 + 24;
    panel->resize(cardWidth + 2 * m, kPanelHeight + 2 * m);
    label->setGeometry(m + 24, m + (kPanelHeight - 18) / 2, label->width(), 18);
    agree->move(label->geometry().right() + 1 + 32, m + (kPanelHeight - 20) / 2);
    disagree->move(agree->geometry().right() + 1 + 12, agree->y());
    m_expandSuccessPanel = panel;
    // Placed before it is shown, so it does not appear in the page's corner first.
    placePanel();
    panel->show();
    panel->raise();
}

// Also called on resize, so an open panel stays in place. Its centre lies 141.5 px left of the
// page's middle: a page 1200 wide and a panel 368 wide give x 274. The y of 16 - 18 = -2 puts the
// visible card 16 px from the top, with only the shadow margin reaching past the edge.
void AIExpandViewController::placePanel()
{
    if (!m_expandSuccessPanel)
        return;
    const int m = AIExpandResultPanel::kShadowMargin;
    const double centreX = width() / 2.0 - 141.5;
    m_expandSuccessPanel->move(int(centreX - m_expandSuccessPanel->width() / 2.0), 16 - m);
}

// The member is cleared first, so previewModel() can open a new panel at once while the old one is
// waiting. Deleting later also matters for the votes: they come from a button inside the panel,
// which must outlive its own click signal.
void AIExpandViewController::dismissPanel()
{
    QPointer<AIExpandResultPanel> panel = m_expandSuccessPanel;
    m_expandSuccessPanel = nullptr;
    if (!panel)
        return;
    panel->hide();
    DispatchQueue::main().asyncAfter(250ms, [panel] {
        if (panel)
            panel->deleteLater();
    });
}

// Marks the result as rated so that showing the row again does not reopen the panel; a downvote
// does the same, and only the reported event differs.
void AIExpandViewController::agreeBtnAction()
{
    if (auto row = currentExpandModel())
        row->setIsisAppraise(true);
    GABuriedManager::defaultManager().clickUpvote();
    dismissPanel();
}

void AIExpandViewController::disagreeBtnAction()
{
    if (auto row = currentExpandModel())
        row->setIsisAppraise(true);
    GABuriedManager::defaultManager().clickDownvote();
    dismissPanel();
}

// A result that was neither saved nor declined is about to be replaced, so the user is asked
// first. Once the row counts as exported, the job starts without a question.
void AIExpandViewController::retryAction()
{
    const auto row = currentExpandModel();
    if (!row || m_isExpanding)
        return;
    if (!Helper::isConnectNetwork()) {
        showNetworkError();
        return;
    }
    if (row->isExpanded() && !row->isExported()) {
        QPointer<AIExpandViewController> self = this;
        showAlert(AlertWindowController::alertWithMessage(
                      localizedString("The current result is not saved. Would you like to save it?"),
                      localizedString("Retrying will use the original image that was uploaded. If not saved, the current image expansion effect will be lost. Saving first is recommended."),
                      localizedString("Save and Continue"), localizedString("Continue"), 9),
                  [self](qint64 response) {
                      if (!self)
                          return;
                      // -1 is the second button, Continue, and starts over at once. 1 is Save and
                      // Continue: the restart is stored as a continuation and waits for the export
                      // to end.
                      if (response == -1) {
                          self->startAIExpand();
                          self->dismissPanel();
                      } else if (response == 1) {
                          QPointer<AIExpandViewController> page = self;
                          self->m_exportCompletionHandler = [page] {
                              if (page) {
                                  page->startAIExpand();
                                  page->dismissPanel();
                              }
                          };
                          self->exportAction();
                      }
                  });
        return;
    }
    startAIExpand();
}

// Takes the continuation out of the member before calling it, so it runs once and may itself store
// a new one without having it wiped afterwards.
void AIExpandViewController::runExportContinuation()
{
    auto continuation = std::move(m_exportCompletionHandler);
    m_exportCompletionHandler = nullptr;
    if (continuation)
        continuation();
}

// Asks for a folder and goes on in exportToFolder(). Without a result to save, or during a job, it
// also drops a stored continuation, so that a later, unrelated export does not start a retry.
void AIExpandViewController::exportAction()
{
    const auto row = currentExpandModel();
    if (!row || !row->isExpanded() || !row->expandedModel() || m_isExpanding) {
        m_exportCompletionHandler = nullptr;
        return;
    }
    GABuriedManager::defaultManager().clickExportButtonGA();
    QWidget* owner = Utilities::mainWindow() ? Utilities::mainWindow() : window();
    auto* panel = new QFileDialog(owner);
    panel->setObjectName(QStringLiteral("aiExpandFolderPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    Utilities::setCurrentSheet(panel);
    // The open panel does not keep the row alive. If the row is gone when a folder is chosen,
    // exportToFolder() gets null and stops.
    std::weak_ptr<AIExpandModel> weakRow = row;
    QPointer<AIExpandViewController> self = this;
    connect(panel, &QDialog::finished, this, [self, panel, weakRow](int result) {
        if (!self)
            return;
        const auto row = weakRow.lock();
        if (result != QDialog::Accepted) {
            // Passing on the export counts as a decision about this result.
            if (row)
                row->setIsExported(true);
            // Closing the panel also lets a waiting Retry go on; since the row now counts as
            // exported, the question about saving is not asked again for this result.
            self->runExportContinuation();
            Utilities::setCurrentSheet(Utilities::mainWindow());
            return;
        }
        Utilities::setCurrentSheet(panel->parentWidget());
        const QString folder = panel->selectedFiles().value(0);
        self->exportToFolder(folder, row);
    });
    panel->open();
}

// Checks the folder, then the permissions, then the space, and starts the export sheet only when
// all pass. Each refusal shows one message and leaves the row unexported, so the user can try
// again with another folder.
void AIExpandViewController::exportToFolder(const QString& folder, const std::shared_ptr<AIExpandModel>& row)
{
    auto refuse = [this](const char* message) {
        // The result stays unsaved: a waiting Retry does not run.
        m_exportCompletionHandler = nullptr;
        showAlert(AlertWindowController::alertWithMiddleMessage(localizedString(message), localizedString("OK"), QString(), 6));
    };
    if (!row || !row->expandedModel()) {
        m_exportCompletionHandler = nullptr;
        return;
    }
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.exists() || !info.isDir())
        return refuse("Unable to export the file to this path. Please select a valid export path.");
    if (!isReadableAndWritable(folder))
        return refuse("No read and write permissions on the disk. Please select another disk and try again.");
    // For a 10 MB result, 9 x 10 = 90 is compared with twice the free space: 44 MB gives 88 and is
    // refused, while 45 MB gives exactly 90 and is enough.
    const qint64 size = QFileInfo(row->expandedModel()->filePath()).size();
    const qint64 free = Utilities::freeDiskSpaceForPath(folder);
    // 4.5 times the size, in integers.
    if (9 * size > 2 * free)
        return refuse("Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.");
    QPointer<AIExpandViewController> self = this;
    // From here on the row is held strongly, unlike during the folder choice, so it lives until
    // the export has reported back.
    DispatchQueue::main().asyncAfter(100ms, [self, folder, row] {
        if (!self)
            return;
        auto* sheet = new ExportWindowController;
        sheet->setFileType(1);
        sheet->setExportPath(folder);
        self->m_exportWindowController = sheet;
        QPointer<ExportWindowController> guard = sheet;
        sheet->beginSheetCompletionHandler([self, guard, row](qint64) {
            // One file is exported, so a count of 1 is success. A sheet that is already gone
            // counts as not saved.
            const bool saved = guard && guard->succeedCount() == 1;
            if (self)
                self->finishExport(row, saved);
        });
        // Started only after the completion handler is in place, so even an export that ends at
        // once is reported.
        sheet->startExportAIExpandImage(row->expandedModel());
    });
}

// A failed or cancelled export drops the waiting Retry and leaves the row unsaved, so the next
// Retry asks again. Success marks the row first, then runs the continuation.
void AIExpandViewController::finishExport(const std::shared_ptr<AIExpandModel>& row, bool exported)
{
    if (!exported) {
        m_exportCompletionHandler = nullptr;
        return;
    }
    if (row)
        row->setIsExported(true);
    runExportContinuation();
}

// Answers the back click with either a notice, while a job runs, or a question. Leaving is only
// announced by a notification; the page does not remove itself.
void AIExpandViewController::aiExpandConfirmBack()
{
    // A page kept after it was taken down (the list keeps the last one) does not answer.
    if (!parentWidget() || isHidden())
        return;
    GABuriedManager::defaultManager().backPhotorepair();
    if (m_isExpanding) {
        showAlert(AlertWindowController::alertWithMessage(localizedString("AI expanding image, please try again later."), localizedString("OK"), QString(), 4));
        return;
    }
    QPointer<AIExpandViewController> self = this;
    showAlert(AlertWindowController::alertWithMessage(
                  localizedString("Return to Photo Repair?"),
                  localizedString("Returning to the Photo Repair page will interrupt the AI Expand Image process and discard the processced image."),
                  localizedString("Confirm"), localizedString("Cancel"), 4),
              [self](qint64 response) {
                  if (!self || response != 1)
                      return;
                  // The observer goes before the announcement, so a page that is kept after the
                  // user has left does not react to further back clicks.
                  NotificationCenter::defaultCenter().removeObserver(self->m_backObserver);
                  self->m_backObserver = 0;
                  NotificationCenter::defaultCenter().post(AIExpandBackConfirmNotification);
              });
}
