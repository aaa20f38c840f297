#pragma once
// The workspace's preview box: a stack showing one panel at a time. The panels are the source
// photo (previewBoxView with originImg), the split comparison (previewSplitView), the side-by-side
// comparison (previewSubfieldView: leftPreviewImage and rightPreviewImage in their containers,
// each with a caption pill), the source video (leftVideoView with its player view leftAVPlayer),
// the video frame preview, and, made on first use, the cloud run's placeholder. The box owns the
// panels and the source video's player; the page decides what shows. Main thread.
#include <QStackedWidget>

#include <memory>

class CloudEnhancePreviewPlaceholderView;
class DispatchTimer;
class QVariantAnimation;
class ScanView;
class EnhanceImageSplitView;
class EnhanceVideoFramePreviewView;
class QImage;
class QLabel;
class QMediaPlayer;
class QVideoWidget;
class ZoomImageView;

class EnhancePreviewBoxView : public QStackedWidget
{
    Q_OBJECT

public:
    explicit EnhancePreviewBoxView(QWidget* parent = nullptr);
    ~EnhancePreviewBoxView() override;

    // The split comparison of a source and a result (an unreadable one shows none).
    void showComparison(const QString& sourcePath, const QString& resultPath);
    // The split comparison at its own scale of 1; an empty path leaves that side as it was.
    void showSplit(const QString& sourcePath, const QString& resultPath);
    // The captions of both comparisons: "Before" and the source's size, "After" and the result's.
    void setComparisonCaptions(const QString& before, const QString& sourceSize, const QString& after,
                               const QString& resultSize);
    // Stops and drops the previous player; the new one starts nothing by itself. An empty path
    // leaves the panel without a player.
    void showSourceVideo(const QString& path);
    void pauseSourceVideo();
    // The thumbnail under a sweeping scan bar, in place of any playback.
    void showPlaceholder(const QImage& thumbnail);

    // The scan line sweeps the box top to bottom every 2 s, on the Dispatch clock, until stopped;
    // while the placeholder is shown, the placeholder's own bar sweeps instead.
    void startScanAnimation();
    void stopScanAnimation();
    ScanView* scanView() const { return m_scanView; }
    QVariantAnimation* animation() const { return m_animation; }

    QWidget* previewBoxView() const { return m_previewBoxView; }
    ZoomImageView* originImg() const { return m_originImg; }
    QWidget* previewSubfieldView() const { return m_previewSubfieldView; }
    QWidget* leftImageContainer() const { return m_leftImageContainer; }
    QWidget* rightImageContainer() const { return m_rightImageContainer; }
    ZoomImageView* leftPreviewImage() const { return m_leftPreviewImage; }
    ZoomImageView* rightPreviewImage() const { return m_rightPreviewImage; }
    EnhanceImageSplitView* previewSplitView() const { return m_previewSplitView; }
    QWidget* leftVideoView() const { return m_leftVideoView; }
    QVideoWidget* leftAVPlayer() const { return m_leftAVPlayer; }
    // Null before the first source video.
    QMediaPlayer* leftPlayer() const { return m_leftPlayer; }
    EnhanceVideoFramePreviewView* framePreview() const { return m_framePreview; }
    // Null until the first cloud run's preview.
    CloudEnhancePreviewPlaceholderView* placeholder() const { return m_placeholder; }
    QLabel* infoTypeLable() const { return m_infoTypeLable; }
    QLabel* infoResolutionLable() const { return m_infoResolutionLable; }
    QLabel* infoTypeEnhancedLable() const { return m_infoTypeEnhancedLable; }
    QLabel* infoResolutionEnhancedLable() const { return m_infoResolutionEnhancedLable; }
    QLabel* splitInfoTypeLable() const { return m_splitInfoTypeLable; }
    QLabel* splitInfoResolutionLable() const { return m_splitInfoResolutionLable; }
    QLabel* splitInfoTypeEnhancedLable() const { return m_splitInfoTypeEnhancedLable; }
    QLabel* splitInfoResolutionEnhancedLable() const { return m_splitInfoResolutionEnhancedLable; }

private:
    void buildSingle();
    void buildSideBySide();
    void buildSplit();
    void buildVideo();
    void toggleSourceVideo();
    void buildScanLine();

    QWidget* m_previewBoxView = nullptr;
    ZoomImageView* m_originImg = nullptr;
    QWidget* m_previewSubfieldView = nullptr;
    QWidget* m_leftImageContainer = nullptr;
    QWidget* m_rightImageContainer = nullptr;
    ZoomImageView* m_leftPreviewImage = nullptr;
    ZoomImageView* m_rightPreviewImage = nullptr;
    EnhanceImageSplitView* m_previewSplitView = nullptr;
    QWidget* m_leftVideoView = nullptr;
    QVideoWidget* m_leftAVPlayer = nullptr;
    QMediaPlayer* m_leftPlayer = nullptr; // a child of the box
    EnhanceVideoFramePreviewView* m_framePreview = nullptr;
    CloudEnhancePreviewPlaceholderView* m_placeholder = nullptr;
    ScanView* m_scanView = nullptr; // floats over the panels, outside the stack
    QVariantAnimation* m_animation = nullptr;
    std::unique_ptr<DispatchTimer> m_scanTimer;
    QLabel* m_infoTypeLable = nullptr;
    QLabel* m_infoResolutionLable = nullptr;
    QLabel* m_infoTypeEnhancedLable = nullptr;
    QLabel* m_infoResolutionEnhancedLable = nullptr;
    QLabel* m_splitInfoTypeLable = nullptr;
    QLabel* m_splitInfoResolutionLable = nullptr;
    QLabel* m_splitInfoTypeEnhancedLable = nullptr;
    QLabel* m_splitInfoResolutionEnhancedLable = nullptr;
};
