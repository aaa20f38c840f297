/*
 * Builds the start page for enhancing or colorizing photos and videos and hands over to a
 * workspace once files are imported. view() builds the page on its first call; viewDidLoad() turns
 * the tool kind in m_fileType into a page type, which from then on picks the texts, samples,
 * movies and file list. The add and sample buttons pass their work to the drop view, and a
 * notification leads to importFileFinished(), which lays the workspace over the page. The preview
 * card works on its own: pointer enter and exit switch between still covers and players.
 */
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "Bundle.h"
#include "CustomUI/Button/HoverButton.h"
#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/View/CardPlayerView.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

namespace {

struct PageTexts
{
    const char* buttonText;
    const char* line;
    const char* samples[3];
    const char* cover;
    const char* enterMovie; // the looped demo for the enhance types
    const char* exitMovie;  // colorize types only
};

// Page types 2 to 5.
const PageTexts kPages[4] = {
    {"Add Video(s)", "No videos? Try one of these:", {"AIAddFile-video1", "AIAddFile-video2", "AIAddFile-video3"},
     "AIAddFile-ve", "video_enhance_small", nullptr},
    {"Add Video(s)", "No videos? Try one of these:", {"AIAddFile-video4", "AIAddFile-video5", "AIAddFile-video6"},
     "AIAddFile-vc", "video_coloring1", "video_coloring2"},
    {"Add Photo(s)", "No photos? Try one of these:", {"AIAddFile-image1", "AIAddFile-image2", "AIAddFile-image3"},
     "AIAddFile-ie", "photo_enhance_small", nullptr},
    {"Add Photo(s)", "No photos? Try one of these:", {"AIAddFile-image4", "AIAddFile-image5", "AIAddFile-image6"},
     "AIAddFile-ic", "photo_coloring1", "photo_coloring2"},
};

// Type 2 maps to the first row and type 5 to the last, so type 4 gives kPages[2], the photo
// enhance texts. Any other type gives null, and viewDidLoad() then leaves out the texts, covers
// and players.
const PageTexts* textsFor(quint64 pageType)
{
    return pageType >= 2 && pageType <= 5 ? &kPages[pageType - 2] : nullptr;
}

constexpr int kMinimumHeight = 700;
constexpr QRect kEnhancePlayerFrame(2, 2, 257, 193); // 1.5, 1.5 rounded to whole pixels
constexpr int kCardWidth = 400;
constexpr int kCardHeight = 256;

void setImage(QLabel* label, const QString& name)
{
    label->setPixmap(QPixmap::fromImage(imageNamed(name)));
    label->setProperty("imageName", name);
}

// The enhance player's frame: a vertical gradient of the theme blue, clipped to its rounded
// rectangle, behind the player.
class PlayerBorderView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The colour fades from opaque at the top to 20% alpha at the bottom. The player is a child of
    // this widget and paints over it, so while a movie shows only the rim of the gradient is seen.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor::fromRgbF(0.188f, 0.522f, 1.0f, 1.0f));
        gradient.setColorAt(1, QColor::fromRgbF(0.188f, 0.522f, 1.0f, 0.2f));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, gradient);
    }
};

} // namespace

AIEnhanceAddFileViewController::AIEnhanceAddFileViewController(QWidget* parent)
    : QWidget(parent)
{
}

AIEnhanceAddFileViewController::~AIEnhanceAddFileViewController()
{
    // The child widgets are deleted later, by the QWidget destructor, when this class's part of
    // the object is already gone. The drop view must therefore lose its delegate pointer here.
    NotificationCenter::defaultCenter().removeObserver(m_importObserver);
    if (m_addFileView)
        m_addFileView->setFileDelegate(nullptr);
}

EnhancedFileViewController* AIEnhanceAddFileViewController::enhancedFileViewController() const
{
    return m_enhancedFileViewController;
}

// Builds the page on the first call and afterwards just returns it. The flag is set before
// viewDidLoad() runs, so a nested call cannot build the page twice, but resizeEvent() may already
// lay it out during the build.
QWidget* AIEnhanceAddFileViewController::view()
{
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

// Combines the tool kind (0 video, 1 photo) with that tool's own page type. For example kind 1
// with image page type 2 gives 5, photo colorize, whatever the video page type is. A repair page
// type of 0 leaves the kind as it is, and kinds from 2 up also pass through unchanged, so mapping
// a mapped value again does no harm.
quint64 AIEnhanceAddFileViewController::pageTypeFor(quint64 kind, qint64 videoPageType, qint64 imagePageType)
{
    if (kind == 0 && videoPageType == 1)
        return 2;
    if (kind == 0 && videoPageType == 2)
        return 3;
    if (kind == 1 && imagePageType == 1)
        return 4;
    if (kind == 1 && imagePageType == 2)
        return 5;
    return kind;
}

// The player starts hidden; the card's enter and exit handlers show it. The parent owns it, and
// the frame is in the parent's coordinates.
CardPlayerView* AIEnhanceAddFileViewController::makePlayer(QWidget* parent, const QRect& frame, const QString& movie,
                                                           const char* name)
{
    auto* player = new CardPlayerView(Bundle::pathForResource(movie, QStringLiteral("mp4")), parent);
    player->setObjectName(QString::fromLatin1(name));
    player->setProperty("movieName", movie);
    player->setGeometry(frame);
    player->hide();
    return player;
}

void AIEnhanceAddFileViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("AIEnhanceAddFileViewController"));
    // Has to come first: the texts, the drop view, the sample import and the workspace all read
    // the mapped type from m_fileType. The page types are read once, so a later change of them
    // does not alter a page that is already built.
    m_fileType = pageTypeFor(m_fileType, Utilities::videoPageType(), Utilities::imagePageType());
    const PageTexts* texts = textsFor(m_fileType);

    m_addFileContainer = new VyTView(this);
    m_addFileContainer->setObjectName(QStringLiteral("addFileContainer"));
    m_addFileContainer->setBackgroundColor(VyTColor(QColor(Qt::transparent)));
    // The add button sits on the drop zone and goes with it.
    m_addButton = new ImgGradientTextButton(m_addFileContainer);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setIconImage(imageNamed(QStringLiteral("addFile.addBtnIcon")));
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { addAction(); });
    m_addText = new QLabel(this);
    m_addText->setObjectName(QStringLiteral("addText"));
    for (int i = 0; i < 3; ++i) {
        auto* button = new HoverButton(this);
        button->setObjectName(QStringLiteral("testSampleBtn_%1").arg(i + 1));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QAbstractButton::clicked, this, [this, i] { testImageAction(i + 1); });
        m_testSampleBtn[i] = button;
    }

    m_playerImgView = new VySelectView(this);
    m_playerImgView->setObjectName(QStringLiteral("playerImgView"));
    m_playerImgView->setBackgroundColor(VyTColor(QColor(Qt::transparent)));
    m_backgroundImg = new QLabel(m_playerImgView);
    m_backgroundImg->setObjectName(QStringLiteral("backgroundImg"));
    m_backgroundImg->setScaledContents(true);
    m_playerImgView1 = new QWidget(m_playerImgView);
    m_playerImgView1->setObjectName(QStringLiteral("playerImgView1"));
    // Created before the cover labels, so it lies beneath them: sibling widgets stack in the order
    // they are made.
    m_enhancePlayerBorderView = new PlayerBorderView(m_playerImgView);
    m_enhancePlayerBorderView->setObjectName(QStringLiteral("enhancePlayerBorderView"));
    m_coverImg = new QLabel(m_playerImgView);
    m_coverImg->setObjectName(QStringLiteral("coverImg"));
    m_coverImg->setScaledContents(true);
    m_colorizerCoverImg = new QLabel(m_playerImgView);
    m_colorizerCoverImg->setObjectName(QStringLiteral("colorizerCoverImg"));
    m_colorizerCoverImg->setScaledContents(true);
    m_coverImgRight = new QLabel(m_playerImgView);
    m_coverImgRight->setObjectName(QStringLiteral("coverImg_right"));

    // Texts and pictures of the page type.
    setImage(m_backgroundImg, QStringLiteral("AIAddFile-background"));
    setImage(m_coverImgRight, QStringLiteral("AIAddFile-enIcon"));
    m_coverImgRight->show();
    m_enhancePlayerBorderView->hide();
    if (texts) {
        // A colorize page has a single cover of its own and hides the background, the enhance
        // cover and the corner icon. An enhance page keeps those and hides the colorize cover.
        if (isColorizePage()) {
            m_coverImgRight->hide();
            m_backgroundImg->hide();
            m_coverImg->hide();
            setImage(m_colorizerCoverImg, QString::fromLatin1(texts->cover));
        } else {
            setImage(m_coverImg, QString::fromLatin1(texts->cover));
            m_colorizerCoverImg->hide();
        }
        m_addText->setText(localizedString(texts->line));
        m_addButton->setButtonText(localizedString(texts->buttonText));
        for (int i = 0; i < 3; ++i) {
            const QString name = QString::fromLatin1(texts->samples[i]);
            m_testSampleBtn[i]->setIcon(QPixmap::fromImage(imageNamed(name)));
            m_testSampleBtn[i]->setProperty("imageName", name);
        }
    }
    m_addButton->updateLayout();

    m_addFileView = new AddFileView(m_addFileContainer);
    AddFileImportFlow::attach(m_addFileView);
    m_addFileView->setObjectName(QStringLiteral("addFileView"));
    m_addFileView->setFileType(m_fileType);
    m_addFileView->setFileDelegate(this);
    m_addFileView->setFillColor(ColorRepair::addFileBackGroundColor());
    m_addFileView->setVirtualLineInsets(VyEdgeInsets{103, 204, 103, 204});
    // Keeps the drop view under the add button, which shares its container and would otherwise be
    // covered, being the older sibling.
    m_addFileView->lower();

    // Raising the minimum can resize the page at once, and resizeEvent() then calls layoutPage()
    // because the loaded flag is already set. Every view that layoutPage() places without a null
    // check must exist by this line.
    setMinimumHeight(kMinimumHeight);

    // Players: the enhance demo loops in its gradient frame; the colorize pair plays in and out.
    if (texts && !isColorizePage()) {
        m_playerView = makePlayer(m_enhancePlayerBorderView, kEnhancePlayerFrame, QString::fromLatin1(texts->enterMovie),
                                  "playerView");
    } else if (texts) {
        // Dark mode is read once, while the page is built. In dark mode "video_coloring1" becomes
        // "video_coloring1_dark"; the players keep the movie they were made with.
        const bool dark = VyTDarkMode::isDarkMode();
        const auto movie = [dark](const char* name) {
            return dark ? QStringLiteral("%1_dark").arg(QString::fromLatin1(name)) : QString::fromLatin1(name);
        };
        // The right-to-left offset mirrors the other one within the 400 wide card: 400 - 57 - 336
        // = 7. layoutPage() gives the colorize cover the same frame, so cover and movie line up
        // when they swap.
        const QRect frame(layoutDirection() == Qt::RightToLeft ? 7 : 57, 2, 336, 252);
        m_enterPlayerView = makePlayer(m_playerImgView1, frame, movie(texts->enterMovie), "enterPlayerView");
        m_exitPlayerView = makePlayer(m_playerImgView1, frame, movie(texts->exitMovie), "exitPlayerView");
        m_enterPlayerView->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        m_exitPlayerView->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    }

    QPointer<AIEnhanceAddFileViewController> self = this;
    m_playerImgView->setMouseDidEntered([self](VySelectView*) {
        if (self)
            self->playerEntered();
    });
    m_playerImgView->setMouseDidExited([self](VySelectView*) {
        if (self)
            self->playerExited();
    });
    m_importObserver = NotificationCenter::defaultCenter().addObserver(
        kImportEnhanceFileFinishedNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->importFileFinished();
        });
    // The files its imports (and the workspace's change of file) could not add, with the reasons.
    new ImportFailurePresenter(this);
    // Needed even if the page already has its final size, because resizeEvent() ignores size
    // changes that come before loading.
    layoutPage();
}

void AIEnhanceAddFileViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_viewLoaded)
        layoutPage();
}

// Places everything by hand from the page width. The drop zone is centred and at most 1000 wide: a
// 1200 wide page gives zone 1000 and left 100, a 960 wide one gives 880 and 40. Narrower pages are
// laid out as if they were 960 wide.
void AIEnhanceAddFileViewController::layoutPage()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int pageWidth = qMax(width(), 960);
    const int zoneWidth = qMin(pageWidth - 80, 1000);
    const int left = (pageWidth - zoneWidth) / 2;
    m_addFileContainer->setGeometry(left, 24, zoneWidth, 380);
    m_addFileView->setGeometry(m_addFileContainer->rect());
    // The workspace is not in a layout, so it has to be resized with the page here.
    if (m_enhancedFileViewController)
        m_enhancedFileViewController->setGeometry(rect());

    const QSize button = m_addButton->sizeHint().expandedTo(QSize(178, 48));
    m_addButton->setGeometry((zoneWidth - button.width()) / 2, (380 - 48) / 2, button.width(), 48);
    m_addButton->raise();

    // The row starts at 432, below the drop zone. The preview card is 256 high and so ends at 688,
    // just inside the minimum page height of 700; changing one of these heights means checking the
    // others.
    const int rowTop = 24 + 380 + 28;
    const int textWidth = zoneWidth - kCardWidth - 40;
    // Mirrors a rectangle across the page for right-to-left layouts. On a 960 wide page the card
    // at x 520 with width 400 moves to 960 - 520 - 400 = 40. The drop zone is centred and does not
    // need it.
    const auto place = [&](const QRect& r) {
        return rtl ? QRect(pageWidth - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
    };
    m_addText->setGeometry(place(QRect(left, rowTop, textWidth, 24)));
    int x = left;
    for (int i = 0; i < 3; ++i) {
        // The third sample button is narrower.
        const int w = i == 2 ? 84 : 120;
        m_testSampleBtn[i]->setGeometry(place(QRect(x, rowTop + 36, w, 72)));
        m_testSampleBtn[i]->setIconSize(QSize(w - 8, 64));
        // The three buttons take 120 + 12 + 120 + 12 + 84 = 348, which fits the 440 wide text
        // column of the narrowest layout.
        x += w + 12;
    }
    m_playerImgView->setGeometry(place(QRect(left + zoneWidth - kCardWidth, rowTop, kCardWidth, kCardHeight)));
    m_backgroundImg->setGeometry(0, 0, kCardWidth, kCardHeight);
    m_playerImgView1->setGeometry(0, 0, kCardWidth, kCardHeight);
    // Two pixels larger on each side than the player inside it (2 + 257 + 2 = 261 and 2 + 193 + 2
    // = 197), which leaves the gradient visible as a thin frame.
    m_enhancePlayerBorderView->setGeometry(70, 30, 261, 197);
    m_coverImg->setGeometry(71, 31, 257, 193);
    m_colorizerCoverImg->setGeometry(rtl ? 7 : 57, 2, 336, 252);
    m_coverImgRight->setGeometry(rtl ? 16 : kCardWidth - 64, 16, 48, 48);
}

// ---- Actions ----------------------------------------------------------------------------------

void AIEnhanceAddFileViewController::addAction()
{
    if (m_addFileView)
        m_addFileView->addFile();
}

void AIEnhanceAddFileViewController::testImageAction(int index)
{
    if (!m_addFileView)
        return;
    // Anything but the first two buttons counts as the third.
    const int sample = index == 1 || index == 2 ? index : 3;
    m_addFileView->addFileTestEnhanceImage(m_fileType, quint64(sample));
    GABuriedManager::defaultManager().demoFileClickedGA(qint64(m_fileType), sample);
}

void AIEnhanceAddFileViewController::isGetFileInfo(bool, bool) {}

// The import notification does not say here which tool it was for, so a page compares its type
// with the tool in use. Tool 1 owns types 1, 4 and 5, tool 0 owns types 0, 2 and 3; with any other
// tool the answer is false.
bool AIEnhanceAddFileViewController::belongsToCurrentTool(quint64 pageType)
{
    const quint64 current = NavigationItemView::currentFunction();
    return (current == 1 && (pageType == 4 || pageType == 5 || pageType == 1))
           || (current == 0 && (pageType == 3 || pageType == 2 || pageType == 0));
}

// Makes the workspace as a child of the page, which therefore owns it, and fills it from the
// engine's photo list for types 4 and 5 or from its video list otherwise. The caller keeps the
// returned pointer; a second call would stack another workspace on the first.
EnhancedFileViewController* AIEnhanceAddFileViewController::placeWorkspace(QWidget* page, quint64 pageType)
{
    auto* workspace = new EnhancedFileViewController(page);
    workspace->setObjectName(QStringLiteral("EnhancedFileViewController"));
    RepairFileManager& engine = RepairFileManager::defaultManager();
    const bool photo = pageType == 4 || pageType == 5;
    // The engine's own list: the workspace's edits (Replace, delete) change it too.
    workspace->setFileModels(photo ? engine.repairImageModels() : engine.repairVideoModels());
    workspace->setFileType(qint64(pageType));
    workspace->view();
    workspace->setGeometry(page->rect());
    // The workspace covers the page's samples and preview card.
    workspace->setAutoFillBackground(true);
    workspace->show();
    workspace->raise();
    return workspace;
}

// Swaps the drop zone for the workspace after an import. Nothing happens when another tool is in
// use or a workspace is already there, so later imports leave the existing one in place. The tool
// is tested only here, not again in the queued block.
void AIEnhanceAddFileViewController::importFileFinished()
{
    if (!belongsToCurrentTool(m_fileType) || m_enhancedFileViewController)
        return;
    QPointer<AIEnhanceAddFileViewController> self = this;
    DispatchQueue::main().async([self] {
        // Checked again on the main queue: two notifications may both have got this far.
        if (!self || self->m_enhancedFileViewController)
            return;
        // Hides the add button as well, since the button is a child of this container.
        self->m_addFileContainer->hide();
        self->m_enhancedFileViewController = placeWorkspace(self, self->m_fileType);
    });
}

void AIEnhanceAddFileViewController::refresh()
{
    if (m_enhancedFileViewController)
        m_enhancedFileViewController->refreshIKImageView();
}

// Only hides the page, and does so later on the main queue; the workspace and the file models are
// kept. The guarded pointer covers a page deleted before the block runs.
void AIEnhanceAddFileViewController::removeAll()
{
    QPointer<AIEnhanceAddFileViewController> page = this;
    DispatchQueue::main().async([page] {
        if (page)
            page->hide();
    });
}

// ---- Preview card -----------------------------------------------------------------------------

void AIEnhanceAddFileViewController::playerEntered()
{
    m_enhancePlayerBorderView->show();
    if (!isColorizePage()) {
        if (!m_playerView)
            return;
        QPointer<CardPlayerView> player = m_playerView;
        m_playerView->playFromStart();
        m_playerView->setEndHandler([player] {
            if (player)
                player->playFromStart();
        });
        m_playerView->show();
        m_coverImg->hide();
        return;
    }
    m_enhancePlayerBorderView->hide();
    if (!m_enterPlayerView)
        return;
    m_enterPlayerView->playFromStart();
    QPointer<CardPlayerView> enter = m_enterPlayerView;
    // Plays once and stays on its last frame.
    m_enterPlayerView->setEndHandler([enter] {
        if (enter) {
            enter->pause();
            enter->setEndHandler(nullptr);
        }
    });
    m_enterPlayerView->show();
    m_coverImg->hide();
    m_colorizerCoverImg->hide();
    m_exitPlayerView->hide();
    // An exit movie may still be running when the pointer comes back. Its end handler would bring
    // the covers back over the enter movie, so it is dropped here.
    m_exitPlayerView->setEndHandler(nullptr);
}

// Returns the card to its still picture. An enhance page does so at once, while a colorize page
// first plays the exit movie and shows its cover when that ends.
void AIEnhanceAddFileViewController::playerExited()
{
    m_enhancePlayerBorderView->hide();
    if (!isColorizePage()) {
        if (m_playerView) {
            m_playerView->pause();
            m_playerView->setEndHandler(nullptr);
            m_playerView->hide();
        }
        m_coverImg->show();
        return;
    }
    // One test is enough for both colorize players, because viewDidLoad() makes them together or
    // not at all.
    if (!m_exitPlayerView)
        return;
    m_exitPlayerView->playFromStart();
    m_exitPlayerView->show();
    m_coverImg->hide();
    m_enterPlayerView->hide();
    m_enterPlayerView->setEndHandler(nullptr);
    QPointer<AIEnhanceAddFileViewController> self = this;
    m_exitPlayerView->setEndHandler([self] {
        if (!self)
            return;
        self->m_exitPlayerView->pause();
        self->m_exitPlayerView->setEndHandler(nullptr);
        self->m_exitPlayerView->hide();
        self->m_coverImg->show();
        // Only colorize pages get this far, so a type other than 3 means photo colorize, type 5.
        setImage(self->m_colorizerCoverImg, self->m_fileType == 3 ? QStringLiteral("AIAddFile-vc")
                                                                   : QStringLiteral("AIAddFile-ic"));
        self->m_colorizerCoverImg->show();
    });
}
