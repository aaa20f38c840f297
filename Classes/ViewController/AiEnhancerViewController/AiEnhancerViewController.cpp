/*
 * Runs a page of four cards, enhance and colorize for video and for photo, which play a preview
 * movie under the pointer and on a click either enter the function or start downloading its
 * package. view() builds the page once, layoutPage() places the fixed parts, and the render
 * methods then set texts, icons and button sizes by whether the package is installed. A click
 * stores the card's page type and goes on to entry(), which makes the checks and picks the
 * outcome. The package and the download flag belong to the medium, so both video cards share one
 * pair and both photo cards another. Rendering and the players read frames set by layoutPage(), so
 * it has to run before them.
 */
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "Bundle.h"
#include "CustomUI/View/CardPlayerView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Model/GeneralProgress.h"
#include "Model/ModelHttpHelper.h"
#include "NotificationCenter.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/EnhancedFileViewController/Views/RoundedImageView.h"
#include "ViewController/RepairEntryViewController/GradientBackgroundView.h"
#include "WindowController/AlertWindowController.h"
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTView.h>

namespace {

constexpr int kIconSize = 20;
constexpr int kIconShift = 8;
constexpr int kCardWidth = 420;
constexpr int kCardGap = 24;
constexpr int kLeft = 40;
constexpr int kEnhanceTop = 76;
constexpr int kEnhanceHeight = 380;
constexpr int kEnhanceImageHeight = 236;
constexpr int kButtonHeight = 40;
// Comes to 76 + 380 + 64 = 520; the 64 pixels between the rows also hold the second heading, which
// starts 44 above the cards.
constexpr int kColoringTop = kEnhanceTop + kEnhanceHeight + 64;
constexpr int kColoringHeight = 180;
constexpr int kColoringImageWidth = 192;
// In right-to-left layout the image takes x 228 to 420 of the card, so an arrow at 194 ends at 214
// and keeps the same 14 pixel gap as in left-to-right layout.
constexpr int kColoringRightToLeftIconX = 194;

// Milliseconds, shared by every page in the process. It is not constant because
// setIconAnimationDurationForTesting() changes it; at zero or below moveIcon() places the icon at
// once.
int iconAnimationDuration = 150;

// The bundle image of that name on the label, and the name kept beside it.
void setImage(QLabel* label, const QString& name)
{
    label->setPixmap(QPixmap::fromImage(imageNamed(name)));
    label->setProperty("imageName", name);
}

void setImage(RoundedImageView* view, const QString& name)
{
    view->setImage(imageNamed(name));
    view->setProperty("imageName", name);
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The advance width of the current text plus two spare pixels. Callers must set text and font
// first, since the result is not updated later.
int textWidth(const QLabel* label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) + 2;
}

// The font is sized in pixels, not points, so the text keeps its proportion to the fixed pixel
// frames of the cards.
QLabel* makeLabel(QWidget* parent, const QString& name, int pixelSize, bool bold)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A rendering places the icon anew: a move still under way would carry it back to the old place.
void stopIconAnimation(QLabel* icon)
{
    // moveIcon() makes each animation a direct child of its icon, which is how it is found here.
    // They are started with DeleteWhenStopped, so stopping one also disposes of it, deferred to
    // the event loop, and the list stays valid during the loop.
    for (auto* running : icon->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
}

// The rectangle mirrored inside a parent of the given width, for right-to-left layout.
QRect mirrored(const QRect& r, int parentWidth, bool rightToLeft)
{
    // For example, the image at x 0 with width 192 in a card of 420 moves to 420 - 0 - 192 = 228.
    // The vertical position and the size stay as they are.
    return rightToLeft ? QRect(parentWidth - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
}

// A ring of the border's width on the rounded bounds, painted with a linear gradient; the
// view's own content shows through inside it.
class GradientBorderLayer : public QWidget
{
public:
    GradientBorderLayer(QWidget* view, double width, double radius, const QList<QColor>& colors,
                        const QPointF& start, const QPointF& end)
        : QWidget(view)
        , m_width(width)
        , m_radius(radius)
        , m_colors(colors)
        , m_start(start)
        , m_end(end)
    {
        // setupGradientBorderForView() finds the previous layer by this name, so the two strings
        // must stay equal.
        setObjectName(QStringLiteral("GradientBorderLayer"));
        // The layer covers the whole view, so without this it would take the hover and clicks
        // meant for the card below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // The size is taken once and does not follow the view; a view that changes size needs a
        // new layer.
        setGeometry(view->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_colors.isEmpty() || m_width <= 0)
            return;
        const QRectF bounds = rect();
        // Unit coordinates of the layer, with y growing upwards as the original drawing has it.
        const auto point = [&](const QPointF& unit) {
            // For a card of 420 by 180, the unit point (0.75, 0.25) becomes (315, 135) and (1, 0)
            // becomes (420, 180), the bottom right corner.
            return QPointF(bounds.left() + unit.x() * bounds.width(), bounds.bottom() - unit.y() * bounds.height());
        };
        QLinearGradient gradient(point(m_start), point(m_end));
        // Spreads the colours evenly: three colours get the stops 0, 0.5 and 1. A single colour is
        // put at 0, which avoids dividing zero by zero.
        for (qsizetype i = 0; i < m_colors.size(); ++i)
            gradient.setColorAt(m_colors.size() == 1 ? 0 : double(i) / double(m_colors.size() - 1), m_colors[i]);
        QPainterPath path;
        // A pen paints half its width on each side of the path, so the path is moved in by that
        // half to keep the outer edge from being clipped. A border of 1 is inset by 0.5.
        const double half = m_width / 2;
        path.addRoundedRect(bounds.adjusted(half, half, -half, -half), m_radius, m_radius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QBrush(gradient), m_width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

private:
    double m_width;
    double m_radius;
    QList<QColor> m_colors;
    QPointF m_start;
    QPointF m_end;
};

} // namespace

// Passes download callbacks on to the page. The page owns it through a shared pointer and hands
// out weak ones. Should a download hold it beyond the page's life, the QPointer has become null
// and the calls do nothing.
class AiEnhancerViewController::DownloadListener : public GeneralProgress
{
public:
    explicit DownloadListener(AiEnhancerViewController* page)
        : m_page(page)
    {
    }
    bool progress(bool end, qint64 code, qint64 percent, quint64 type) override
    {
        if (m_page)
            m_page->progress(end, code, percent, type);
        // The answer is the same whether the page still exists or not.
        return true;
    }
    void downloadObj(const std::shared_ptr<VyFileDownloader>& downloader) override
    {
        if (m_page)
            m_page->downloadObj(downloader);
    }
    void downloadObjPhoto(const std::shared_ptr<VyFileDownloader>& downloader) override
    {
        if (m_page)
            m_page->downloadObjPhoto(downloader);
    }

private:
    QPointer<AiEnhancerViewController> m_page;
};

AiEnhancerViewController::AiEnhancerViewController(QWidget* parent)
    : QWidget(parent)
    , m_downloadListener(std::make_shared<DownloadListener>(this))
{
    // photo and pageType tell the cards apart and must be set before the cards are built, as names
    // and child views depend on photo. The page type later serves both as the analytics index and
    // as the download type.
    m_video.photo = false;
    m_video.pageType = 2;
    m_photo.photo = true;
    m_photo.pageType = 4;
    m_videoColoring.photo = false;
    m_videoColoring.pageType = 3;
    m_photoColoring.photo = true;
    m_photoColoring.pageType = 5;
}

AiEnhancerViewController::~AiEnhancerViewController() = default;

QWidget* AiEnhancerViewController::view()
{
    if (!m_viewLoaded) {
        // Set before viewDidLoad(), because the render methods called from there return at once
        // while the flag is false. It also keeps a nested call from building the page twice.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

// The weak pointer does not keep the listener alive, so a holder must lock it before each use and
// expect null once the page is gone.
std::weak_ptr<GeneralProgress> AiEnhancerViewController::downloadListener() const
{
    return m_downloadListener;
}

void AiEnhancerViewController::setIconAnimationDurationForTesting(int milliseconds)
{
    iconAnimationDuration = milliseconds;
}

// Asks anew at each call, so a package that was installed or removed in between shows at the next
// rendering, hover or click. Enhance and colorize of one medium get the same answer.
bool AiEnhancerViewController::packageInstalled(bool photo) const
{
    return photo ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
}

// ---- Loading ------------------------------------------------------------------------------

void AiEnhancerViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("AiEnhancerViewController"));
    // Naming the page as context ends the connection when the page is destroyed, so the lambda
    // cannot run on a dead page.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] { handleAppearanceChange(); });

    // Zero is none of the cards' page types, which run from 2 to 5; a click replaces it before
    // entry() reads it.
    m_aGAClickStartDownloadIndex = 0;
    m_isDownloading = false;
    m_isDownloadingVideo = false;

    m_mainView = new VyTView(this);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    m_mainView->setBackgroundColor(VyTColor(QColor(Qt::transparent)));
    m_AIEnhanceLabel = makeLabel(m_mainView, QStringLiteral("AIEnhanceLabel"), 20, true);
    m_AIColoringLabel = makeLabel(m_mainView, QStringLiteral("AIColoringLabel"), 20, true);

    buildEnhanceCard(m_video, QStringLiteral("video"), QStringLiteral("videoEnhanceIcon"), m_mainView);
    buildEnhanceCard(m_photo, QStringLiteral("photo"), QStringLiteral("photoEnhanceBtnIcon"), m_mainView);
    buildColoringCard(m_videoColoring, QStringLiteral("video"), m_mainView);
    buildColoringCard(m_photoColoring, QStringLiteral("photo"), m_mainView);

    if (InfoPlistModel::siteTag().contains(QStringLiteral("KWT")))
        m_video.newTag->hide();
    setImage(m_video.image, QStringLiteral("videoEnhance"));
    setImage(m_photo.image, QStringLiteral("photoEnhance"));
    for (ColoringCard* card : {&m_videoColoring, &m_photoColoring}) {
        card->downloadLab->hide();
        card->downloadLab2->hide();
    }
    m_video.downloadButton->hide();
    m_photo.downloadButton->hide();

    m_AIEnhanceLabel->setText(localizedString("AI Enhancer"));
    m_AIColoringLabel->setText(localizedString("AI Colorizer"));

    installEnhanceBlocks(m_video);
    installEnhanceBlocks(m_photo);
    installColoringBlocks(m_videoColoring);
    installColoringBlocks(m_photoColoring);

    // The order matters: the coloring cards place text and icon beside the image's frame, and the
    // players below copy that frame, so the layout comes first.
    layoutPage();
    showVideoEnhanceView();
    showPhotoEnhanceView();
    showVideoColoringView();
    showPhotoColoringView();

    setupPhotoPlayer();
    setupVideoPlayer();
    setupVideoColoringPlayer();
    setupVideoColoringExitPlayer();
    setupPhotoColoringPlayer();
    setupPhotoColoringExitPlayer();
}

// Creates the parts only; positions come from layoutPage() and renderEnhanceCard(). Object names
// are the prefix plus a suffix, so "video" and "EnhanceBtn" give "videoEnhanceBtn". The icon's
// name is passed whole because the two cards do not share a suffix for it.
void AiEnhancerViewController::buildEnhanceCard(EnhanceCard& card, const QString& prefix, const QString& iconName,
                                                QWidget* parent)
{
    const auto name = [&prefix](const char* suffix) { return prefix + QString::fromLatin1(suffix); };
    card.container = new QWidget(parent);
    card.container->setObjectName(name("View"));
    card.area = new VySelectView(card.container);
    card.area->setObjectName(name("EnhanceView"));
    card.area->setBackgroundColor(VyTColor(QColor(Qt::transparent)));
    card.area->setCornerRadius(12);
    card.image = new RoundedImageView(card.area);
    card.image->setObjectName(name("EnhanceImg"));
    card.image->setCornerRadius(12);
    // Only the video card gets this tag. On the photo card the pointer is not set here, so code
    // that handles both cards has to test it.
    if (!card.photo) {
        card.newTag = new QLabel(card.area);
        card.newTag->setObjectName(QStringLiteral("videoNewTag"));
        setImage(card.newTag, QStringLiteral("newTag"));
    }
    card.title = makeLabel(card.area, name("EnhanceTitle"), 18, true);
    card.subLabel = makeLabel(card.area, name("EnhanceSubLabel"), 13, false);
    card.subLabel->setWordWrap(true);
    card.subLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    card.button = new VySelectView(card.area);
    card.button->setObjectName(name("EnhanceBtn"));
    // Created before the label and the icon, since later siblings are stacked on top and the
    // gradient would otherwise cover them.
    card.buttonView = new GradientBackgroundView(card.button);
    card.buttonView->setObjectName(name("EnhanceBtnView"));
    card.buttonLabel = makeLabel(card.button, name("EnhanceBtnLabel"), 14, true);
    card.icon = new QLabel(card.button);
    card.icon->setObjectName(iconName);
    card.icon->setScaledContents(true);

    // A second button for the same place as the action button. entry() hides one and shows the
    // other when a download starts.
    card.downloadButton = new VySelectView(card.area);
    card.downloadButton->setObjectName(name("DownloadBtn"));
    card.downloadButtonView = new GradientBackgroundView(card.downloadButton);
    card.downloadButtonView->setObjectName(name("DownloadBtnView"));
    card.downloadButtonLabel = makeLabel(card.downloadButton, name("DownloadBtnLabel"), 14, true);
    card.downloadButtonLabel->setAlignment(Qt::AlignCenter);
    setTextColor(card.buttonLabel, QColor(Qt::white));
    setTextColor(card.downloadButtonLabel, QColor(Qt::white));
}

void AiEnhancerViewController::buildColoringCard(ColoringCard& card, const QString& prefix, QWidget* parent)
{
    const auto name = [&prefix](const char* suffix) { return prefix + QString::fromLatin1(suffix); };
    card.container = new QWidget(parent);
    card.container->setObjectName(name("CorloringView"));
    // Made before the card's area in the same container, so it lies behind it.
    card.background = new QLabel(card.container);
    // The two cards' background images are spelt differently.
    card.background->setObjectName(card.photo ? QStringLiteral("photoColoringBackground")
                                              : QStringLiteral("videoColoringBackgroung"));
    card.area = new VySelectView(card.container);
    card.area->setObjectName(name("ColoringSelectedView"));
    card.area->setBackgroundColor(ColorRepair::mainCardColor3());
    card.area->setCornerRadius(12);
    card.image = new RoundedImageView(card.area);
    card.image->setObjectName(name("ColoringImg"));
    card.image->setCornerRadius(13);
    card.title = makeLabel(card.area, name("ColoringTitle"), 18, true);
    card.subLabel = makeLabel(card.area, name("ColoringSubLabel"), 13, false);
    card.subLabel->setWordWrap(true);
    card.icon = new QLabel(card.area);
    card.icon->setObjectName(name("ColoringIcon"));
    card.icon->setScaledContents(true);
    card.downloadLab = makeLabel(card.area, name("ColoringDownloadLab"), 13, true);
    card.downloadLab2 = makeLabel(card.area, name("ColoringDownloadLab2"), 13, true);
    // A transparent click target over the image. Being created last it lies above the image, and
    // it gets the same click handler as the card itself.
    card.playerSelected = new VySelectView(card.area);
    card.playerSelected->setObjectName(name("ColoringPlayerSelected"));
    card.playerSelected->setBackgroundColor(VyTColor(QColor(Qt::transparent)));
}

// Places the cards and their fixed parts; the icons and the texts next to them are placed by
// each rendering.
void AiEnhancerViewController::layoutPage()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The page never gets narrower than 2 * 420 + 24 + 2 * 40 = 944, nor lower than 520 + 180 + 40
    // = 740. A smaller window does not shrink the cards.
    const int pageWidth = qMax(width(), 2 * kCardWidth + kCardGap + 2 * kLeft);
    m_mainView->setGeometry(0, 0, pageWidth, qMax(height(), kColoringTop + kColoringHeight + 40));
    m_AIEnhanceLabel->setGeometry(mirrored(QRect(kLeft, kEnhanceTop - 44, 600, 30), pageWidth, rtl));
    m_AIColoringLabel->setGeometry(mirrored(QRect(kLeft, kColoringTop - 44, 600, 30), pageWidth, rtl));
    m_AIEnhanceLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_AIColoringLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);

    for (EnhanceCard* card : {&m_video, &m_photo}) {
        // The video card starts at 40 and the photo card at 40 + 420 + 24 = 484. Mirrored in a
        // page of 944 the two trade places: 944 - 40 - 420 = 484 and 944 - 484 - 420 = 40.
        const int x = kLeft + (card->photo ? kCardWidth + kCardGap : 0);
        card->container->setGeometry(mirrored(QRect(x, kEnhanceTop, kCardWidth, kEnhanceHeight), pageWidth, rtl));
        card->area->setGeometry(0, 0, kCardWidth, kEnhanceHeight);
        card->image->setGeometry(0, 0, kCardWidth, kEnhanceImageHeight);
        if (card->newTag)
            card->newTag->setGeometry(mirrored(QRect(12, 12, 44, 20), kCardWidth, rtl));
        // No mirroring is needed, as the margin is 20 on both sides; the leading alignment alone
        // turns the text to the right side.
        card->title->setGeometry(20, kEnhanceImageHeight + 12, kCardWidth - 40, 26);
        card->subLabel->setGeometry(20, kEnhanceImageHeight + 40, kCardWidth - 40, 40);
        card->title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }
    for (ColoringCard* card : {&m_videoColoring, &m_photoColoring}) {
        const int x = kLeft + (card->photo ? kCardWidth + kCardGap : 0);
        card->container->setGeometry(mirrored(QRect(x, kColoringTop, kCardWidth, kColoringHeight), pageWidth, rtl));
        card->background->setGeometry(0, 0, kCardWidth, kColoringHeight);
        card->area->setGeometry(0, 0, kCardWidth, kColoringHeight);
        // The click target must share the image's frame, so both use this one mirrored rectangle.
        const QRect image = mirrored(QRect(0, 0, kColoringImageWidth, kColoringHeight), kCardWidth, rtl);
        card->image->setGeometry(image);
        card->playerSelected->setGeometry(image);
        // The text column starts at 192 + 14 = 206 and is 420 - 192 - 28 = 200 wide. Mirrored it
        // starts at 420 - 206 - 200 = 14, with the image now to its right.
        const QRect text = mirrored(QRect(kColoringImageWidth + 14, 52, kCardWidth - kColoringImageWidth - 28, 26),
                                    kCardWidth, rtl);
        card->title->setGeometry(text);
        card->subLabel->setGeometry(text.x(), 82, text.width(), 60);
        card->title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        card->subLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    }
}

// ---- Rendering ------------------------------------------------------------------------------

void AiEnhancerViewController::showVideoEnhanceView() { renderEnhanceCard(m_video); }
void AiEnhancerViewController::showPhotoEnhanceView() { renderEnhanceCard(m_photo); }
void AiEnhancerViewController::showVideoColoringView() { renderColoringCard(m_videoColoring); }
void AiEnhancerViewController::showPhotoColoringView() { renderColoringCard(m_photoColoring); }

void AiEnhancerViewController::renderEnhanceCard(EnhanceCard& card)
{
    // The child views do not exist before view() has built them, so an early call has to end here.
    if (!m_viewLoaded)
        return;
    const bool present = packageInstalled(card.photo);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    card.title->setText(localizedString(card.photo ? "Photo Enhancer" : "Video Enhancer"));
    card.subLabel->setText(localizedString(
        card.photo ? "Upscale and enhance photo to improve image quality. Make blurry photos sharper, crisper and clearer."
                   : "AI enhance any blurry videos. Upgrade low-quality videos to stunning Ultra HD 4K video."));
    card.buttonLabel->setText(present ? localizedString(card.photo ? "Enhance Photo Quality" : "Enhance Video Quality")
                                      : localizedString("Download"));
    setImage(card.icon, present ? QStringLiteral("arrow_nomal") : QStringLiteral("AiEnhancer_download"));

    // The button grows with its title; in right-to-left layout the title keeps room for the icon
    // on its leading side.
    const int titleWidth = textWidth(card.buttonLabel);
    // The sum leaves room for the arrow and its hover move. A title of 150 gives 222: the title
    // ends at 166, the arrow rests at 174 to 194, and moved by 8 it ends at 202, which keeps 20
    // pixels free.
    const int buttonWidth = titleWidth + 16 + kIconShift + kIconSize + 28;
    const QRect buttonFrame = mirrored(QRect(20, kEnhanceHeight - kButtonHeight - 20, buttonWidth, kButtonHeight),
                                       kCardWidth, rtl);
    card.button->setGeometry(buttonFrame);
    // Both buttons get the same frame, so entry() can swap them without a new layout.
    card.downloadButton->setGeometry(buttonFrame);
    card.buttonView->setGeometry(0, 0, buttonWidth, kButtonHeight);
    card.downloadButtonView->setGeometry(0, 0, buttonWidth, kButtonHeight);
    card.downloadButtonLabel->setGeometry(0, 0, buttonWidth, kButtonHeight);
    const int labelHeight = card.buttonLabel->fontMetrics().height() + 2;
    const int labelY = (kButtonHeight - labelHeight) / 2;
    // With a title of 150 and a button of 222 the label is 174 wide and starts at 32. Its text is
    // right-aligned and so begins at 56, clear of an icon resting at 20 to 40.
    if (rtl) {
        const int width = titleWidth + 24;
        card.buttonLabel->setGeometry(buttonWidth - 16 - width, labelY, width, labelHeight);
        card.buttonLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        card.buttonLabel->setGeometry(16, labelY, titleWidth, labelHeight);
        card.buttonLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The icon is placed from the label's final frame, so this must follow the branches above. For
    // a left-to-right title of 150 the arrow goes to 16 + 8 + 150 = 174 and the download icon, set
    // closer, to 170.
    const QRect title = card.buttonLabel->geometry();
    int x = 0;
    if (present)
        x = rtl ? 20 : title.x() + 8 + title.width();
    else
        x = rtl ? title.x() - 4 : title.x() + 4 + title.width();
    const int y = int((kButtonHeight - kIconSize) * 0.5);
    // Giving a widget a new parent hides it, which is one reason for the show() below.
    if (card.icon->parentWidget() != card.button)
        card.icon->setParent(card.button);
    stopIconAnimation(card.icon);
    card.icon->setGeometry(x, y, kIconSize, kIconSize);
    card.icon->raise();
    card.icon->show();
    // The reference for the hover moves: entering shifts from this frame, leaving and clicking
    // return to it. It must be taken after the running move was stopped and the icon placed.
    card.restingFrame = card.icon->geometry();
}

void AiEnhancerViewController::renderColoringCard(ColoringCard& card)
{
    if (!m_viewLoaded)
        return;
    const bool present = packageInstalled(card.photo);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    setImage(card.image, card.photo ? QStringLiteral("photoColoring") : QStringLiteral("videoColoring"));
    card.title->setText(localizedString(card.photo ? "Colorize Photos" : "Colorize Videos"));
    card.subLabel->setText(
        localizedString(card.photo ? "Colorize black and white photos and increase image resolution."
                                   : "Colorize black and white videos and increase video resolution."));
    setImage(card.icon, QStringLiteral("arrow_nomal"));
    if (present) {
        card.downloadLab->hide();
    } else {
        setImage(card.icon, QStringLiteral("AiEnhancer_download"));
        card.downloadLab->setText(localizedString("Download"));
        card.downloadLab->show();
    }
    // The "Download" text sits where the arrow would, beside the image; the icon follows it.
    const QRect image = card.image->geometry();
    // Kept as a lambda because it runs twice when colorization is unavailable: the frame depends
    // on the width of the text, which changes from "Download" to "Not available".
    const auto placeText = [&] {
        const int width = textWidth(card.downloadLab);
        const int height = card.downloadLab->fontMetrics().height() + 2;
        // Left to right the text starts at 192 + 14 = 206. Right to left it ends at 214, so its
        // start depends on its width: a text of 60 begins at 154.
        const int x = rtl ? kCardWidth - kColoringImageWidth - 14 - width : image.x() + image.width() + 14;
        card.downloadLab->setGeometry(x, 20, width, height);
        card.downloadLab2->setGeometry(rtl ? 14 : x, 20, kCardWidth - kColoringImageWidth - 28, height);
        card.downloadLab2->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    };
    placeText();
    // The arrow stands alone beside the image, at 206 or, mirrored, at 194. The download icon
    // keeps 8 pixels from the text: for a text of 60 it sits at 206 + 8 + 60 = 274, or mirrored at
    // 154 - 28 = 126, ending at 146.
    int x = 0;
    if (present) {
        x = rtl ? kColoringRightToLeftIconX : image.x() + 14 + image.width();
    } else {
        const QRect text = card.downloadLab->geometry();
        x = rtl ? text.x() - 28 : text.x() + 8 + text.width();
    }
    stopIconAnimation(card.icon);
    card.icon->setGeometry(x, 20, kIconSize, kIconSize);
    card.icon->raise();
    card.icon->show();
    card.restingFrame = card.icon->geometry();
    // Comes last so that it overrides what both package states have just shown. The icon gives way
    // to the text, which is placed again for its new width. The resting frame stays valid although
    // the icon is hidden.
    if (!colorizationAvailable()) {
        card.icon->hide();
        card.downloadLab->setText(localizedString("Not available"));
        placeText();
        card.downloadLab->show();
        card.downloadLab2->hide();
    }
    // Puts the border back to its resting colours, with a fresh layer above all the children
    // placed so far.
    setupGradientColorsForView(card.area, false);
}

// ---- Border ---------------------------------------------------------------------------------

void AiEnhancerViewController::setupGradientColorsForView(QWidget* view, bool isEnter)
{
    const bool dark = VyTDarkMode::isDarkMode();
    // Alpha is given as a fraction and rounded to a byte, so 0.27 becomes 69 and 0.5 becomes 128.
    const auto rgba = [](int r, int g, int b, double a) { return QColor(r, g, b, qRound(a * 255)); };
    QList<QColor> colors;
    // The gradient runs over a short stretch towards the bottom right corner. Before its start the
    // first colour continues, which is fully transparent in three of the four sets, so there the
    // border shows only near that corner.
    QPointF start(0.75, 0.25);
    QPointF end(1, 0);
    if (isEnter && dark) {
        colors = {rgba(127, 201, 255, 0), rgba(255, 218, 147, 0.27), rgba(86, 164, 255, 0.5)};
    } else if (isEnter) {
        colors = {rgba(127, 201, 255, 0), rgba(255, 218, 147, 0.65), rgba(86, 164, 255, 1)};
    } else if (dark) {
        colors = {rgba(127, 201, 255, 0), rgba(255, 246, 196, 0.108), rgba(152, 199, 255, 0.2)};
    } else {
        // Three equal colours make an even border all the way round, so the direction of the
        // gradient has no visible effect here.
        colors = {rgba(231, 232, 240, 1), rgba(231, 232, 240, 1), rgba(231, 232, 240, 1)};
        start = QPointF(0, 0);
        end = QPointF(1, 1);
    }
    setupGradientBorderForView(view, 1, 12, colors, start, end);
}

void AiEnhancerViewController::setupGradientBorderForView(QWidget* view, double borderWidth, double cornerRadius,
                                                          const QList<QColor>& colors, const QPointF& startPoint,
                                                          const QPointF& endPoint)
{
    if (!view)
        return;
    // Earlier layers have to go first, or each hover would add one more and the half-transparent
    // borders would add up.
    const auto old = view->findChildren<QWidget*>(QStringLiteral("GradientBorderLayer"), Qt::FindDirectChildrenOnly);
    for (QWidget* layer : old) {
        layer->hide();
        // Taking the layer out of the view at once keeps the next search from finding it again,
        // although its deletion waits for the event loop.
        layer->setParent(nullptr);
        layer->deleteLater();
    }
    // The view becomes the parent and deletes the layer with itself, so no pointer is kept.
    new GradientBorderLayer(view, borderWidth, cornerRadius, colors, startPoint, endPoint);
}

void AiEnhancerViewController::btnMouseEnterWith(GradientFaceView* view)
{
    if (view)
        view->mouseEntered();
}

void AiEnhancerViewController::btnMouseExitWith(GradientFaceView* view)
{
    if (view)
        view->mouseExited();
}

// ---- Pointer and clicks ---------------------------------------------------------------------

void AiEnhancerViewController::installEnhanceBlocks(EnhanceCard& card)
{
    // The callbacks hold a guarded pointer and the photo flag instead of a reference to the card.
    // They look the card up when they run, and do nothing once the page is gone.
    QPointer<AiEnhancerViewController> self = this;
    const bool photo = card.photo;
    // Turns a method that takes a card into a hover callback, so that entering and leaving share
    // the same guard.
    const auto withCard = [self, photo](auto member) {
        return [self, photo, member](VySelectView*) {
            if (self)
                (self.data()->*member)(self->enhanceCard(photo));
        };
    };
    card.area->setMouseDidEntered(withCard(&AiEnhancerViewController::enhanceEntered));
    card.area->setMouseDidExited(withCard(&AiEnhancerViewController::enhanceExited));
    const auto click = [self, photo](int source) {
        return [self, photo, source](VySelectView*, bool) {
            if (self)
                self->enhanceClicked(self->enhanceCard(photo), source);
        };
    };
    // One handler serves all three targets; the number tells enhanceClicked() which of them was
    // hit.
    card.area->setViewDidSelected(click(0));
    card.button->setViewDidSelected(click(1));
    card.downloadButton->setViewDidSelected(click(2));
}

void AiEnhancerViewController::installColoringBlocks(ColoringCard& card)
{
    QPointer<AiEnhancerViewController> self = this;
    const bool photo = card.photo;
    card.area->setMouseDidEntered([self, photo](VySelectView*) {
        if (self)
            self->coloringEntered(self->coloringCard(photo));
    });
    card.area->setMouseDidExited([self, photo](VySelectView*) {
        if (self)
            self->coloringExited(self->coloringCard(photo));
    });
    const auto click = [self, photo](VySelectView*, bool) {
        if (!self)
            return;
        ColoringCard& c = self->coloringCard(photo);
        setImage(c.icon, QStringLiteral("AiEnhancer_download"));
        self->coloringSelectedAction(c);
    };
    // The overlay covers the image, so a click there needs the handler as well as the card around
    // it.
    card.area->setViewDidSelected(click);
    card.playerSelected->setViewDidSelected(click);
}

void AiEnhancerViewController::moveIcon(QLabel* icon, const QRect& to)
{
    // Two animations on one geometry would pull the icon to different places, so the old one ends
    // before the new one starts.
    stopIconAnimation(icon);
    if (iconAnimationDuration <= 0) {
        icon->setGeometry(to);
        return;
    }
    // No start value is given, so the move begins wherever the icon is. A pointer that leaves
    // halfway brings it back from there without a jump.
    auto* animation = new QPropertyAnimation(icon, "geometry", icon);
    animation->setDuration(iconAnimationDuration);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AiEnhancerViewController::enhanceEntered(EnhanceCard& card)
{
    showGif(card);
    if (packageInstalled(card.photo)) {
        // The shift starts only from rest. If the pointer returns while the arrow is still moving,
        // the running move simply finishes, and shifts cannot add up. The sign follows the layout
        // direction: 8 to the right, or 8 to the left when mirrored.
        if (card.icon->geometry() == card.restingFrame) {
            setImage(card.icon, QStringLiteral("arrow_hover"));
            const int shift = layoutDirection() == Qt::RightToLeft ? -kIconShift : kIconShift;
            moveIcon(card.icon, card.restingFrame.translated(shift, 0));
            setTextColor(card.buttonLabel, ColorRepair::mainCardColor4());
        }
        btnMouseEnterWith(card.buttonView);
        return;
    }
    setImage(card.icon, QStringLiteral("AiEnhancer_download_hover"));
    // While this medium's package is downloading the download button is the visible one, so the
    // hover effect has to go to its gradient.
    if (downloadFlag(card.photo)) {
        btnMouseEnterWith(card.downloadButtonView);
    } else {
        btnMouseEnterWith(card.buttonView);
        card.downloadButtonView->hide();
    }
}

// Undoes enhanceEntered(). Here the arrow is sent back without a test of its position, so it
// reaches its resting frame from any point of the move.
void AiEnhancerViewController::enhanceExited(EnhanceCard& card)
{
    showImg(card);
    if (packageInstalled(card.photo)) {
        setImage(card.icon, QStringLiteral("arrow_nomal"));
        setTextColor(card.buttonLabel, ColorRepair::mainCardColor3());
        moveIcon(card.icon, card.restingFrame);
        btnMouseExitWith(card.buttonView);
        return;
    }
    setImage(card.icon, QStringLiteral("AiEnhancer_download"));
    if (downloadFlag(card.photo)) {
        btnMouseExitWith(card.downloadButtonView);
    } else {
        btnMouseExitWith(card.buttonView);
        card.downloadButtonView->hide();
    }
}

// source: 0 the card, 1 its action button, 2 its download button.
void AiEnhancerViewController::enhanceClicked(EnhanceCard& card, int source)
{
    // The preview ends before any page change or alert. The end handler is dropped too, since it
    // would start the looping movie again.
    if (card.player) {
        card.player->pause();
        card.player->setEndHandler(nullptr);
        card.player->hide();
    }
    card.image->show();
    const bool present = packageInstalled(card.photo);
    // The icon is a child of the action button, which is hidden while the download button is
    // shown, so this branch leaves it alone.
    if (source == 2) {
        btnMouseExitWith(card.buttonView);
    } else {
        // The resting icon of the package state: a click on "Download" keeps the download icon
        // should the disk rule refuse.
        setImage(card.icon, present ? QStringLiteral("arrow_nomal") : QStringLiteral("AiEnhancer_download"));
        moveIcon(card.icon, card.restingFrame);
        if (present || source == 1 || !downloadFlag(card.photo))
            btnMouseExitWith(card.buttonView);
        else
            btnMouseExitWith(card.downloadButtonView);
    }
    // Must be stored before the entry call, which hands it to the analytics event or to the
    // download. Both video cards lead to the same package, and only this number keeps them apart.
    m_aGAClickStartDownloadIndex = card.pageType;
    if (card.photo)
        entryImageEnhanceRepairAction();
    else
        entryVideoEnhanceRepairAction();
}

void AiEnhancerViewController::coloringEntered(ColoringCard& card)
{
    // The highlighted border comes first and does not depend on the package; only the icon's
    // behaviour below does.
    setupGradientColorsForView(card.area, true);
    showColoringGif(card);
    if (packageInstalled(card.photo)) {
        // As on the enhance cards, the arrow shifts only from its resting frame, so repeated
        // entries do not carry it further.
        if (card.icon->geometry() == card.restingFrame) {
            setImage(card.icon, QStringLiteral("AIArrow_hover"));
            const int shift = layoutDirection() == Qt::RightToLeft ? -kIconShift : kIconShift;
            moveIcon(card.icon, card.restingFrame.translated(shift, 0));
        }
    } else {
        setImage(card.icon, QStringLiteral("AiEnhancer_download_card_hover"));
    }
}

void AiEnhancerViewController::coloringExited(ColoringCard& card)
{
    setupGradientColorsForView(card.area, false);
    // Leaving does not bring back the still image at once: the exit movie plays first and its end
    // handler restores the image.
    showColoringImg(card);
    if (packageInstalled(card.photo)) {
        setImage(card.icon, QStringLiteral("arrow_nomal"));
        moveIcon(card.icon, card.restingFrame);
    } else {
        setImage(card.icon, QStringLiteral("AiEnhancer_download"));
    }
}

void AiEnhancerViewController::videoColoringSelectedAction() { coloringSelectedAction(m_videoColoring); }
void AiEnhancerViewController::photoColoringSelectedAction() { coloringSelectedAction(m_photoColoring); }

void AiEnhancerViewController::coloringSelectedAction(ColoringCard& card)
{
    setupGradientColorsForView(card.area, false);
    // Either movie may be on screen at the moment of the click, the first under the pointer or the
    // exit one just after it left, so both are stopped. Without their end handlers neither can
    // change the card later.
    for (CardPlayerView* player : {card.player, card.exitPlayer}) {
        if (player) {
            player->pause();
            player->setEndHandler(nullptr);
            player->hide();
        }
    }
    card.image->show();
    setImage(card.icon, QStringLiteral("arrow_nomal"));
    moveIcon(card.icon, card.restingFrame);
    m_aGAClickStartDownloadIndex = card.pageType;
    if (card.photo)
        entryImageColoringRepairAction();
    else
        entryVideoColoringRepairAction();
}

// ---- Entry ----------------------------------------------------------------------------------

void AiEnhancerViewController::entryVideoEnhanceRepairAction() { entry(false, false); }
void AiEnhancerViewController::entryVideoColoringRepairAction() { entry(false, true); }
void AiEnhancerViewController::entryImageEnhanceRepairAction() { entry(true, false); }
void AiEnhancerViewController::entryImageColoringRepairAction() { entry(true, true); }

void AiEnhancerViewController::entry(bool photo, bool colorize)
{
    // The two refusals come before the package test, so an unsupported system or a computer
    // without colorization neither opens the function nor starts a download.
    if (versionLow()) {
        showMessageVersionLow();
        return;
    }
    if (colorize && !colorizationAvailable()) {
        showColorizationUnavailable();
        return;
    }
    // The function and page type are set before the block is called, so whatever the block opens
    // already finds them. Kind is 1 for photo and 0 for video, page type 1 for enhance and 2 for
    // colorize: "Colorize Videos" gives kind 0 and video page type 2.
    if (packageInstalled(photo)) {
        const quint64 kind = photo ? 1 : 0;
        NavigationItemView::setCurrentFunction(kind);
        if (photo)
            Utilities::setImagePageType(colorize ? 2 : 1);
        else
            Utilities::setVideoPageType(colorize ? 2 : 1);
        if (m_entryAIFunctionBlock)
            m_entryAIFunctionBlock(kind);
        NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
        GABuriedManager::defaultManager().functionSelectedGA(m_aGAClickStartDownloadIndex);
        return;
    }
    // A click during a running download leads to the stop message, not to a second download. The
    // flag belongs to the medium, so a click on the colorize card also ends here when the enhance
    // card started the download.
    if (downloadFlag(photo)) {
        stopDownloadMessage();
        return;
    }
    // A refusal leaves before any button or flag has changed, so the card stays ready for another
    // try.
    if (!sizeDeterminationWithType(photo ? 1 : 0))
        return;
    // The download always shows on the enhance card's button, whichever card was clicked.
    EnhanceCard& card = enhanceCard(photo);
    card.button->hide();
    card.downloadButton->show();
    // Set before the start, so that code run during the start already sees the download as active.
    setDownloadFlag(photo, true);
    startDownloadForType(m_aGAClickStartDownloadIndex);
}

void AiEnhancerViewController::showMessageVersionLow()
{
    AlertWindowController::alertWithMiddleMessage(localizedString("The function is not supported on the current operating system."),
                                                  localizedString("OK"), QString(), 0)
        ->beginSheetCompletionHandler(nullptr);
}

void AiEnhancerViewController::showColorizationUnavailable()
{
    AlertWindowController::alertWithMiddleMessage(localizedString("Colorization is not available on this computer."),
                                                  localizedString("OK"), QString(), 0)
        ->beginSheetCompletionHandler(nullptr);
}

// ---- Previews -------------------------------------------------------------------------------

QString AiEnhancerViewController::imageNameWith(const QString& name)
{
    // In dark mode "video_coloring4" becomes "video_coloring4_dark"; in light mode the name is
    // returned unchanged.
    return VyTDarkMode::isDarkMode() ? QStringLiteral("%1_dark").arg(name) : name;
}

CardPlayerView* AiEnhancerViewController::makePlayer(QWidget* parent, const QRect& frame, const QString& movie,
                                                     const QString& name)
{
    auto* player = new CardPlayerView(Bundle::pathForResource(movie, QStringLiteral("mp4")), parent);
    player->setObjectName(name);
    player->setProperty("movieName", movie);
    player->setGeometry(frame);
    // A new player starts behind its siblings and hidden, so the still image stays visible until a
    // hover shows the movie.
    player->lower();
    player->hide();
    return player;
}

// A new player replaces the slot's old one, in the view tree as in the member.
void AiEnhancerViewController::setupEnhancePlayer(EnhanceCard& card)
{
    if (card.player)
        delete card.player;
    // Copies the image's current frame, so the layout must have run. The player does not follow
    // later changes of that frame.
    card.player = makePlayer(card.area, card.image->geometry(),
                             card.photo ? QStringLiteral("photo_enhance") : QStringLiteral("video_enhance"),
                             card.photo ? QStringLiteral("photoPlayerView") : QStringLiteral("playerView"));
    // Below the still image and everything else of the card.
    card.player->lower();
}

void AiEnhancerViewController::setupColoringPlayer(ColoringCard& card, bool exit)
{
    // A reference to the member itself, so the delete and the assignment below both act on the
    // card's own pointer.
    CardPlayerView*& slot = exit ? card.exitPlayer : card.player;
    if (slot)
        delete slot;
    // Colour-in and colour-out movies: the video card's run 4 then 3, the photo card's 3 then 4.
    const char* movie = card.photo ? (exit ? "photo_coloring4" : "photo_coloring3")
                                   : (exit ? "video_coloring3" : "video_coloring4");
    const QString name = QString::fromLatin1(card.photo ? "photoColoring" : "videoColoring")
                         + QString::fromLatin1(exit ? "ExitPlayerView" : "PlayerView");
    // The image is already mirrored by layoutPage(), and moving the frame to the trailing edge
    // gives the same place: 420 - 192 = 228.
    QRect frame = card.image->geometry();
    if (layoutDirection() == Qt::RightToLeft)
        frame.moveLeft(card.area->width() - frame.width());
    slot = makePlayer(card.area, frame, imageNameWith(QString::fromLatin1(movie)), name);
    // The movie fills the whole frame and is cropped where its proportions differ, so no empty
    // bars show.
    slot->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
}

void AiEnhancerViewController::setupVideoPlayer() { setupEnhancePlayer(m_video); }
void AiEnhancerViewController::setupPhotoPlayer() { setupEnhancePlayer(m_photo); }
void AiEnhancerViewController::setupVideoColoringPlayer() { setupColoringPlayer(m_videoColoring, false); }
void AiEnhancerViewController::setupVideoColoringExitPlayer() { setupColoringPlayer(m_videoColoring, true); }
void AiEnhancerViewController::setupPhotoColoringPlayer() { setupColoringPlayer(m_photoColoring, false); }
void AiEnhancerViewController::setupPhotoColoringExitPlayer() { setupColoringPlayer(m_photoColoring, true); }

void AiEnhancerViewController::showGif(EnhanceCard& card)
{
    if (!card.player)
        return;
    CardPlayerView* player = card.player;
    player->playFromStart();
    player->show();
    // The player has to cover the card's still parts, but the buttons and the tag are raised again
    // further down. The tag at 12, 12 lies inside the movie's frame and would otherwise disappear
    // behind it.
    player->raise();
    card.image->hide();
    // Looping: at each end, from the start again.
    QPointer<CardPlayerView> guard = player;
    // The guard matters because setupEnhancePlayer() can delete this player and put another in its
    // place.
    player->setEndHandler([guard] {
        if (guard)
            guard->playFromStart();
    });
    card.button->raise();
    card.downloadButton->raise();
    if (card.newTag)
        card.newTag->raise();
}

void AiEnhancerViewController::showImg(EnhanceCard& card)
{
    if (card.player) {
        // Drops the end handler along with the pause, so the hidden movie is not restarted by its
        // loop.
        card.player->pause();
        card.player->hide();
        card.player->setEndHandler(nullptr);
    }
    setImage(card.image, card.photo ? QStringLiteral("photoEnhance") : QStringLiteral("videoEnhance"));
    card.image->show();
}

void AiEnhancerViewController::showVideoGif() { showGif(m_video); }
void AiEnhancerViewController::showPhotoGif() { showGif(m_photo); }
void AiEnhancerViewController::showVideoImg() { showImg(m_video); }
void AiEnhancerViewController::showPhotoImg() { showImg(m_photo); }

void AiEnhancerViewController::showColoringGif(ColoringCard& card)
{
    if (!card.player)
        return;
    card.player->playFromStart();
    // The exit movie may still be running from the last time the pointer left. Its end handler
    // would hide this player and show the still image in the middle of the new preview, so it is
    // removed.
    if (card.exitPlayer) {
        card.exitPlayer->hide();
        card.exitPlayer->setEndHandler(nullptr);
    }
    card.image->hide();
    card.player->show();
    // Plays once and stays on its last frame.
    QPointer<CardPlayerView> guard = card.player;
    // After the pause the player stays visible, so the coloured picture remains for as long as the
    // pointer rests on the card.
    card.player->setEndHandler([guard] {
        if (!guard)
            return;
        guard->pause();
        guard->setEndHandler(nullptr);
    });
}

void AiEnhancerViewController::showColoringImg(ColoringCard& card)
{
    // Without an exit movie nothing changes here, not even the still image.
    if (!card.exitPlayer)
        return;
    card.exitPlayer->playFromStart();
    card.exitPlayer->show();
    // The first movie is hidden only after the exit movie is shown, so the card does not go blank
    // between them.
    if (card.player) {
        card.player->hide();
        card.player->setEndHandler(nullptr);
    }
    card.image->hide();
    QPointer<AiEnhancerViewController> self = this;
    const bool photo = card.photo;
    // Runs at the end of the exit movie and brings the card to rest: both players hidden, the
    // still image back. The card is looked up again through the page, which may have been
    // destroyed meanwhile.
    card.exitPlayer->setEndHandler([self, photo] {
        if (!self)
            return;
        ColoringCard& c = self->coloringCard(photo);
        c.exitPlayer->pause();
        c.exitPlayer->setEndHandler(nullptr);
        c.exitPlayer->hide();
        if (c.player)
            c.player->hide();
        setImage(c.image, photo ? QStringLiteral("photoColoring") : QStringLiteral("videoColoring"));
        c.image->show();
    });
}

void AiEnhancerViewController::showVideoColoringGif() { showColoringGif(m_videoColoring); }
void AiEnhancerViewController::showPhotoColoringGif() { showColoringGif(m_photoColoring); }
void AiEnhancerViewController::showVideoColoringImg() { showColoringImg(m_videoColoring); }
void AiEnhancerViewController::showPhotoColoringImg() { showColoringImg(m_photoColoring); }

// ---- Appearing and appearance ---------------------------------------------------------------

void AiEnhancerViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first show builds the page here. It has to come before viewDidAppear(), which lays out
    // views that would not exist yet.
    view();
    viewDidAppear();
}

void AiEnhancerViewController::viewDidAppear()
{
    if (ModelHttpHelper::isDownloading(0))
        m_isDownloading = true;
    else if (ModelHttpHelper::isDownloading(1))
        m_isDownloadingVideo = true;
    // Each appearance repeats layout and rendering, so a changed window size, layout direction or
    // installed package is picked up. The order is the same as at loading, because the icons
    // depend on the frames.
    layoutPage();
    showVideoEnhanceView();
    showPhotoEnhanceView();
    showVideoColoringView();
    showPhotoColoringView();
}

void AiEnhancerViewController::handleAppearanceChange()
{
    if (!m_viewLoaded)
        return;
    // Only the coloring cards are redone, since their border colours and movie names differ
    // between light and dark. The enhance cards' movies have one name for both, so their players
    // are kept.
    showVideoColoringView();
    showPhotoColoringView();
    setupPhotoColoringPlayer();
    setupPhotoColoringExitPlayer();
    setupVideoColoringPlayer();
    setupVideoColoringExitPlayer();
}
