/*
 * Shows a sample card for a model: a cover picture, a silent looping clip over it, and a
 * description, all picked from one table by model type and file type. setModelType() looks up the
 * row, applySample() sets the cover and the clip's path, and placeInParent() resizes the card to
 * the text. showEnhancePlayerView() starts a new player and showEnhanceImg() goes back to the
 * cover. m_playing ties these together: late frames and end-of-clip signals have no effect once it
 * is false.
 */
#include "EnhanceModelSpecifyView.h"

#include <QEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QVideoSink>

#include <Bundle.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <Utilities/ColorRepair.h>
#include <Utilities/ImageNamed.h>
#include <Utilities/Localization.h>
#include <Utilities/TextFieldConfig.h>

#include "SamplePlayerView.h"
#include "Utilities/MediaPlayerRelease.h"

namespace {

// Marks a row that fits whatever the file type is.
constexpr quint64 kAnyTool = ~quint64(0);

struct CardRow {
    quint64 modelType;
    quint64 fileType;
    const char* baseName;
    const char* description;
};

// baseName leads to both the clip and the cover, and description is also the text handed to
// localizedString(), so rewording it here changes what is looked up.
constexpr CardRow kCards[] = {
    {0, 2, "VideoEnhance.general",
     "Improve the sharpness and adjust colors or brightness in landscape, animal, and object videos."},
    {0, 3, "VideoColorizer.general",
     "Add natural and realistic color to black-and-white videos, bring them back to life."},
    {0, 4, "ImageEnhance.general",
     "Improve the sharpness and adjust colors or brightness in images of landscapes, animals, and objects."},
    {0, 5, "ImageColorizer.general", "Add natural and realistic color to black-and-white photos, bring them back to life."},
    {1, kAnyTool, "ImageEnhance.denoise", "Remove noise & grain from photos and boost clarity."},
    {2, 2, "VideoEnhance.face", "Precisely recognize people and faces in videos and perform HD restoration."},
    {2, 3, "VideoColorizer.face", "Restore facial details while colorizing black and white videos."},
    {2, 4, "ImageEnhance.face", "Precisely recognize faces in images and perform HD restoration."},
    {2, 5, "ImageColorizer.face", "Restore facial details while colorizing black and white photos."},
    {3, kAnyTool, "VideoEnhance.anime", "Enhance the quality of anime videos or turn any video into anime."},
};

// Returns the first match: (1, 4) finds the denoise row through kAnyTool, while (2, 1) finds
// nothing and gives null.
const CardRow* rowFor(quint64 modelType, quint64 fileType)
{
    for (const CardRow& row : kCards) {
        if (row.modelType == modelType && (row.fileType == kAnyTool || row.fileType == fileType))
            return &row;
    }
    return nullptr;
}

constexpr int kCardWidth = 200;
constexpr int kInset = 10;
constexpr int kCoverW = 180;
constexpr int kCoverH = 122;

} // namespace

EnhanceModelSpecifyView::EnhanceModelSpecifyView(QWidget* parent) : VyTView(parent)
{
    setUp();
}

EnhanceModelSpecifyView::EnhanceModelSpecifyView(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setUp();
    setGeometry(frame);
}

EnhanceModelSpecifyView::~EnhanceModelSpecifyView()
{
    // Runs while the child views still exist, so the player is disconnected and released before
    // its output goes.
    dropPlayer();
}

// Returns the text untranslated, or an empty string for a pair without a row.
QString EnhanceModelSpecifyView::descriptionFor(quint64 modelType, quint64 fileType)
{
    const CardRow* row = rowFor(modelType, fileType);
    return row ? QString::fromLatin1(row->description) : QString();
}

QString EnhanceModelSpecifyView::sampleNameFor(quint64 modelType, quint64 fileType)
{
    const CardRow* row = rowFor(modelType, fileType);
    return row ? QString::fromLatin1(row->baseName) : QString();
}

void EnhanceModelSpecifyView::setUp()
{
    m_coverImg = new RoundedImageView(this);
    m_coverImg->setGeometry(kInset, kInset, kCoverW, kCoverH);
    m_coverImg->setCornerRadius(6);
    m_coverImg->setBorder(QColor(255, 255, 255, qRound(0.1 * 255)), 1);
    // Made after the cover, so the player view is stacked above it and hides it when shown.
    setupEnhancePlayerView();
    m_text = new QLabel(this);
    TextFieldConfig::defaultConfig(m_text);
    m_text->setWordWrap(true);
    auto recolour = [this] {
        QPalette p = m_text->palette();
        p.setColor(QPalette::WindowText, ColorRepair::fontColor2().color());
        m_text->setPalette(p);
    };
    recolour();
    // Queued: the label look's own appearance handler runs first and would undo the colour.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, recolour, Qt::QueuedConnection);

    m_fileType = 4;
    applySample(QStringLiteral("VideoEnhance.general"));
    m_text->setText(localizedString(
        "Improve the sharpness and adjust colors or brightness in landscape, animal, and object videos."));
    setBackgroundColor(ColorRepair::enhanceModelSpecifyColor());
    setCornerRadius(8);
    setBorderColor(ColorRepair::dividerLineColor3());
    setBorderWidth(1);
    placeInParent();
    if (parentWidget()) {
        m_watchedParent = parentWidget();
        m_watchedParent->installEventFilter(this);
    }
}

void EnhanceModelSpecifyView::setupEnhancePlayerView()
{
    if (m_playerView)
        return;
    m_playerView = new SamplePlayerView(this);
    m_playerView->setGeometry(kInset, kInset, kCoverW, kCoverH);
    m_playerView->setCornerRadius(6);
    m_playerView->setBorder(QColor(255, 255, 255, qRound(0.1 * 255)), 1);
    m_playerView->hide();
    // The view appears only with its first frame, so the cover stays visible while the clip loads.
    // The m_playing test stops a frame that arrives after showEnhanceImg() from bringing it back.
    connect(m_playerView, &SamplePlayerView::frameShown, this, [this] {
        if (m_playing)
            m_playerView->show();
    });
}

void EnhanceModelSpecifyView::applySample(const QString& baseName)
{
    m_sampleName = baseName;
    const QString path = Bundle::pathForResource(baseName, QStringLiteral("mp4"));
    // A missing clip leaves an empty URL, which makes showEnhancePlayerView() stop early with the
    // cover in view.
    m_videoPath = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    m_coverImg->setImage(imageNamed(baseName + QStringLiteral(".img")));
}

// For a pair without a row the type is stored but the old sample and text stay. A running player
// keeps its clip until the next showEnhancePlayerView().
void EnhanceModelSpecifyView::setModelType(quint64 modelType)
{
    m_modelType = modelType;
    const CardRow* row = rowFor(modelType, m_fileType);
    if (!row)
        return;
    applySample(QString::fromLatin1(row->baseName));
    m_text->setText(localizedString(row->description));
    placeInParent();
}

// Disconnects first, so that nothing signalled during the release gets back into this view.
// deleteLater() keeps the object alive until control returns to the event loop. Calling it without
// a player only clears m_playing.
void EnhanceModelSpecifyView::dropPlayer()
{
    m_playing = false;
    if (!m_player)
        return;
    m_player->disconnect(this);
    releaseMediaPipeline(*m_player);
    m_player->setVideoOutput(static_cast<QObject*>(nullptr));
    m_player->deleteLater();
    m_player = nullptr;
}

void EnhanceModelSpecifyView::showEnhancePlayerView()
{
    // Each showing starts a new player at the beginning, so hovering from chip to chip restarts.
    dropPlayer();
    m_playerView->hide();
    m_playerView->clear();
    if (m_videoPath.isEmpty())
        return;
    m_player = new QMediaPlayer(this);
    // No audio output: the sample plays silently, and no sound device is needed.
    m_player->setVideoOutput(m_playerView->videoSink());
    // The end of the clip starts it over; a clip that can't be played hides the view, which
    // uncovers the cover picture.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            loopEnhancePlayer();
        else if (status == QMediaPlayer::InvalidMedia)
            m_playerView->hide();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            m_playerView->hide();
    });
    // Set before play(), or the frameShown handler would ignore the first frame.
    m_playing = true;
    m_player->setSource(m_videoPath);
    m_player->setPosition(0);
    m_player->play();
}

void EnhanceModelSpecifyView::loopEnhancePlayer()
{
    if (!m_player || !m_playing)
        return;
    m_player->setPosition(0);
    m_player->play();
}

// Pauses the player instead of dropping it; it is released at the next showing or on destruction.
// Disconnecting ends the looping.
void EnhanceModelSpecifyView::showEnhanceImg()
{
    m_playing = false;
    if (m_player) {
        m_player->pause();
        m_player->disconnect(this);
    }
    m_playerView->hide();
}

// Text 48 px high gives a card of 10 + 122 + 10 + 48 + 18 = 208. In a parent 1000 wide the card
// sits at x = 1000 - 278 - 200 = 522 and y = 52; without a parent it keeps its own position. qMax
// guards against the negative height Qt returns when a widget has no height for a width.
void EnhanceModelSpecifyView::placeInParent()
{
    const int textH = m_text->heightForWidth(kCoverW);
    const int h = kInset + kCoverH + kInset + qMax(0, textH) + 18;
    m_text->setGeometry(kInset, kInset + kCoverH + kInset, kCoverW, qMax(0, textH));
    const QWidget* parent = parentWidget();
    const int x = parent ? parent->width() - 278 - kCardWidth : this->x();
    setGeometry(x, parent ? 52 : y(), kCardWidth, h);
}

bool EnhanceModelSpecifyView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        placeInParent();
    // The resize is passed on, not consumed, so the parent still handles it.
    return VyTView::eventFilter(watched, event);
}

void EnhanceModelSpecifyView::changeEvent(QEvent* event)
{
    VyTView::changeEvent(event);
    // The event comes after the change, so parentWidget() is already the new parent. The filter
    // moves over to it, or the card would go on following the old parent's width.
    if (event->type() == QEvent::ParentChange) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parentWidget();
        if (m_watchedParent)
            m_watchedParent->installEventFilter(this);
        placeInParent();
    }
}
