#pragma once
// The "AI Enhancer" page of the home sidebar: four tool cards in two groups (video and photo
// enhancement, video and photo colorization) with previews that play under the pointer. A card
// whose model package is installed opens its tool through the entry block; a missing package is
// downloaded from here (the download panel, in AiEnhancerViewControllerDownload.cpp): disk rule,
// progress on the cards, the Stop question, one alert on failure. Colorization has no model on
// this platform: its cards say so and open nothing.
//
// Made once by the home container and kept for the run; it stays the downloads' listener while
// other pages show, so its cards follow a download off screen. Views are built once, named after
// their roles (objectName). Main thread only.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class CardPlayerView;
class GeneralProgress;
class GradientBackgroundView;
class GradientFaceView;
class QLabel;
class RoundedImageView;
class VySelectView;
class VyTView;
class VyFileDownloader;

class AiEnhancerViewController : public QWidget
{
    Q_OBJECT

public:
    // Gets 0 (video) or 1 (photo).
    using EntryAIFunctionBlock = std::function<void(quint64)>;

    // Bytes of the disk rule.
    static constexpr qint64 kPhotoPackageSpace = 2516582400;  // 2400 MiB
    static constexpr qint64 kVideoPackageSpace = 2212495360;  // 2110 MiB
    static constexpr qint64 kBothPackagesSpace = 4729077760;  // 4510 MiB
    static constexpr qint64 kReserveSpace = 314572800;        // 300 MiB that must stay free
    // The download stopped by the user, as the analytics event records it.
    static constexpr qint64 kStopErrorCode = -20202;

    explicit AiEnhancerViewController(QWidget* parent = nullptr);
    ~AiEnhancerViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    void setEntryAIFunctionBlock(EntryAIFunctionBlock block) { m_entryAIFunctionBlock = std::move(block); }
    EntryAIFunctionBlock entryAIFunctionBlock() const { return m_entryAIFunctionBlock; }

    // ---- Cards ------------------------------------------------------------------------------
    // Each renders one card from the package state now.
    void showVideoEnhanceView();
    void showPhotoEnhanceView();
    void showVideoColoringView();
    void showPhotoColoringView();

    // The entry actions (what a click on a card ends in).
    void entryVideoEnhanceRepairAction();
    void entryVideoColoringRepairAction();
    void entryImageEnhanceRepairAction();
    void entryImageColoringRepairAction();
    void videoColoringSelectedAction();
    void photoColoringSelectedAction();

    // No supported Linux is too old for the tools.
    static bool versionLow() { return false; }
    static void showMessageVersionLow();
    // No colorization model can be had here.
    static bool colorizationAvailable() { return false; }
    static void showColorizationUnavailable();

    // Colorize-card border in the hover or the resting colours.
    void setupGradientColorsForView(QWidget* view, bool isEnter);
    // Replaces the view's "GradientBorderLayer" child with a ring of the given width drawn with a
    // linear gradient between two points in unit coordinates of the view.
    static void setupGradientBorderForView(QWidget* view, double borderWidth, double cornerRadius,
                                           const QList<QColor>& colors, const QPointF& startPoint,
                                           const QPointF& endPoint);
    static void btnMouseEnterWith(GradientFaceView* view);
    static void btnMouseExitWith(GradientFaceView* view);

    // Previews.
    void setupVideoPlayer();
    void setupPhotoPlayer();
    void setupVideoColoringPlayer();
    void setupVideoColoringExitPlayer();
    void setupPhotoColoringPlayer();
    void setupPhotoColoringExitPlayer();
    void showVideoGif();
    void showPhotoGif();
    void showVideoImg();
    void showPhotoImg();
    void showVideoColoringGif();
    void showPhotoColoringGif();
    void showVideoColoringImg();
    void showPhotoColoringImg();

    // The name with "_dark" appended in the dark appearance.
    static QString imageNameWith(const QString& name);
    void handleAppearanceChange();

    // ---- Download panel ---------------------------------------------------------------------
    // Kind 1 photo, any other the video package. Shows the disk-space message and answers NO when
    // the volume of the data folder would keep less than the reserve.
    bool sizeDeterminationWithType(quint64 kind);
    static qint64 ciPanSizePhoto();
    static qint64 ciPanSizeVideo();
    // Page type 2 to 5; other values start nothing.
    void startDownloadForType(qint64 pageType);
    // The listener call (type 0 video, 1 photo); applied on a later turn of the main queue.
    bool progress(bool isEnd, qint64 isSuccess, qint64 percent, quint64 type);
    void updateDownloadProgressWithType(quint64 type, bool isEnd, qint64 isSuccess, qint64 percent);
    void handleDownloadSuccessForType(quint64 type);
    void handleDownloadFailureWithType(quint64 type, qint64 errorCode);
    void reStartDownloadMessage();
    void stopDownloadMessage();
    void restoreDownloadStatus();
    void downloadObj(const std::shared_ptr<VyFileDownloader>& downloader);
    void downloadObjPhoto(const std::shared_ptr<VyFileDownloader>& downloader);

    // The listener handed to the package downloads; lives as long as the page.
    std::weak_ptr<GeneralProgress> downloadListener() const;

    // ---- State ------------------------------------------------------------------------------
    qint32 aGAClickStartDownloadIndex() const { return m_aGAClickStartDownloadIndex; }
    void setAGAClickStartDownloadIndex(qint32 index) { m_aGAClickStartDownloadIndex = index; }
    bool isDownloading() const { return m_isDownloading; }
    bool isDownloadingVideo() const { return m_isDownloadingVideo; }
    QRect originalFrame() const { return m_video.restingFrame; }
    QRect photoOriginalFrame() const { return m_photo.restingFrame; }
    QRect videoColoringOriginalFrame() const { return m_videoColoring.restingFrame; }
    QRect photoColoringOriginalFrame() const { return m_photoColoring.restingFrame; }
    std::shared_ptr<VyFileDownloader> downloadObjVideo() const { return m_downloadObj; }
    std::shared_ptr<VyFileDownloader> downloadObjPhotoKept() const { return m_downloadObjPhoto; }
    CardPlayerView* playerView() const { return m_video.player; }
    CardPlayerView* photoPlayerView() const { return m_photo.player; }
    CardPlayerView* videoColoringPlayerView() const { return m_videoColoring.player; }
    CardPlayerView* videoColoringExitPlayerView() const { return m_videoColoring.exitPlayer; }
    CardPlayerView* photoColoringPlayerView() const { return m_photoColoring.player; }
    CardPlayerView* photoColoringExitPlayerView() const { return m_photoColoring.exitPlayer; }
    // The icon moves of the pointer take this long; tests set 0 so they land at once.
    static void setIconAnimationDurationForTesting(int milliseconds);

protected:
    void viewDidLoad();
    void viewDidAppear();
    void showEvent(QShowEvent* event) override;

private:
    class DownloadListener;

    struct EnhanceCard
    {
        bool photo = false;
        qint32 pageType = 2;
        QWidget* container = nullptr;        // videoView
        VySelectView* area = nullptr;        // videoEnhanceView
        QLabel* newTag = nullptr;            // video only
        RoundedImageView* image = nullptr;
        QLabel* title = nullptr;
        QLabel* subLabel = nullptr;
        VySelectView* button = nullptr;
        GradientBackgroundView* buttonView = nullptr;
        QLabel* buttonLabel = nullptr;
        QLabel* icon = nullptr;
        VySelectView* downloadButton = nullptr;
        GradientBackgroundView* downloadButtonView = nullptr;
        QLabel* downloadButtonLabel = nullptr;
        CardPlayerView* player = nullptr;
        QRect restingFrame;
    };
    struct ColoringCard
    {
        bool photo = false;
        qint32 pageType = 3;
        QWidget* container = nullptr;        // videoCorloringView
        QLabel* background = nullptr;
        VySelectView* area = nullptr;        // videoColoringSelectedView
        RoundedImageView* image = nullptr;
        QLabel* title = nullptr;
        QLabel* subLabel = nullptr;
        QLabel* icon = nullptr;
        QLabel* downloadLab = nullptr;
        QLabel* downloadLab2 = nullptr;
        VySelectView* playerSelected = nullptr;
        CardPlayerView* player = nullptr;     // colour-in
        CardPlayerView* exitPlayer = nullptr; // colour-out
        QRect restingFrame;
    };

    void buildEnhanceCard(EnhanceCard& card, const QString& prefix, const QString& iconName, QWidget* parent);
    void buildColoringCard(ColoringCard& card, const QString& prefix, QWidget* parent);
    void layoutPage();
    void renderEnhanceCard(EnhanceCard& card);
    void renderColoringCard(ColoringCard& card);
    void installEnhanceBlocks(EnhanceCard& card);
    void installColoringBlocks(ColoringCard& card);
    void enhanceEntered(EnhanceCard& card);
    void enhanceExited(EnhanceCard& card);
    void enhanceClicked(EnhanceCard& card, int source);
    void coloringEntered(ColoringCard& card);
    void coloringExited(ColoringCard& card);
    void coloringSelectedAction(ColoringCard& card);
    void moveIcon(QLabel* icon, const QRect& to);
    void showGif(EnhanceCard& card);
    void showImg(EnhanceCard& card);
    void showColoringGif(ColoringCard& card);
    void showColoringImg(ColoringCard& card);
    CardPlayerView* makePlayer(QWidget* parent, const QRect& frame, const QString& movie, const QString& name);
    void setupEnhancePlayer(EnhanceCard& card);
    void setupColoringPlayer(ColoringCard& card, bool exit);
    void entry(bool photo, bool colorize);
    bool packageInstalled(bool photo) const;
    bool downloadFlag(bool photo) const { return photo ? m_isDownloading : m_isDownloadingVideo; }
    void setDownloadFlag(bool photo, bool value) { (photo ? m_isDownloading : m_isDownloadingVideo) = value; }
    EnhanceCard& enhanceCard(bool photo) { return photo ? m_photo : m_video; }
    ColoringCard& coloringCard(bool photo) { return photo ? m_photoColoring : m_videoColoring; }
    // The colorize card's texts for the package state, download running or not.
    void applyColoringDownloadLook(ColoringCard& card, bool downloading, const QString& progressText = {});
    void showDownloadLook(bool photo, bool downloading);

    bool m_viewLoaded = false;
    EntryAIFunctionBlock m_entryAIFunctionBlock;
    qint32 m_aGAClickStartDownloadIndex = 0;
    bool m_isDownloading = false;      // photo package
    bool m_isDownloadingVideo = false; // video package
    VyTView* m_mainView = nullptr;
    QLabel* m_AIEnhanceLabel = nullptr;
    QLabel* m_AIColoringLabel = nullptr;
    EnhanceCard m_video;
    EnhanceCard m_photo;
    ColoringCard m_videoColoring;
    ColoringCard m_photoColoring;
    std::shared_ptr<VyFileDownloader> m_downloadObj;
    std::shared_ptr<VyFileDownloader> m_downloadObjPhoto;
    std::shared_ptr<DownloadListener> m_downloadListener;
};
