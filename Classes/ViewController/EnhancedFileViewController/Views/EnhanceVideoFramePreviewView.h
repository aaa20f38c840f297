#pragma once
// The video tools' frame preview: pairs of source and enhanced frames of a job side by side, at
// most VideoEnhancementPreviewSource::maximumFrameCount, with a slider (0 to 1 standing for the
// first to the last pair), a play button stepping four times a second on the Dispatch clock, and
// a counter. The frames come from a source the owner hands in on each look, so the view works
// during a run and after it. Main thread.
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"

class DispatchTimer;
class EnhancePreviewBar;
class LayerImageView;
class QLabel;
class VyTButton;

class EnhanceVideoFramePreviewView : public QWidget
{
    Q_OBJECT

public:
    using Frames = QList<VideoEnhancementPreviewSource::Frame>;
    using SourceProvider = std::function<std::optional<VideoEnhancementPreviewSource>()>;

    explicit EnhanceVideoFramePreviewView(QWidget* parent = nullptr);
    ~EnhanceVideoFramePreviewView() override;

    // The current job's two frame folders, asked afresh on every look; none shows nothing.
    void setSourceProvider(SourceProvider provider) { m_sourceProvider = std::move(provider); }
    std::optional<VideoEnhancementPreviewSource> source() const;
    // A playback that finds its frames gone hands the reset to the owner.
    void setPlaybackEmptied(std::function<void()> block) { m_playbackEmptied = std::move(block); }

    // Stops the playback, shows both captions and the first pair (none: empty images, "0/0").
    void showFirstPair();
    // During a run: the counter and the slider take in new pairs; the shown pair stays.
    void updateFrameCount();
    void updateControls(qint64 frameCount, qint64 index);
    // Index outside the list or the maximum, or a pair whose images cannot be read: nothing
    // changes.
    void displayFrame(qint64 index, const Frames& frames);
    void stopPlayback();
    // The play button: a toggle.
    void togglePlayback();
    void sliderChanged();
    void setCaptions(const QString& before, const QString& beforeSize, const QString& after, const QString& afterSize);

    bool isPlaying() const { return m_playbackTimer != nullptr; }
    QString displayedInputURL() const { return m_displayedInputURL; }
    LayerImageView* leftImageView() const { return m_leftImageView; }
    LayerImageView* rightImageView() const { return m_rightImageView; }
    QWidget* leftInfoView() const { return m_leftInfoView; }
    QWidget* rightInfoView() const { return m_rightInfoView; }
    QLabel* rightResolutionLabel() const { return m_rightResolutionLabel; }
    EnhancePreviewBar* slider() const { return m_slider; }
    VyTButton* playButton() const { return m_playButton; }
    QLabel* frameCountLabel() const { return m_frameCountLabel; }

private:
    struct Playback;
    void buildSides();
    void buildControls();
    void setPlayIconImage(const QString& name);
    Frames currentFrames() const;
    void tick(const std::shared_ptr<Playback>& playback);

    SourceProvider m_sourceProvider;
    std::function<void()> m_playbackEmptied;
    // The playback timer is the view's only while it plays; a tick of a timer the view no longer
    // holds draws nothing.
    std::shared_ptr<DispatchTimer> m_playbackTimer;
    QString m_displayedInputURL;
    qint64 m_sliderCount = 0; // pairs the slider stands for now
    LayerImageView* m_leftImageView = nullptr;
    LayerImageView* m_rightImageView = nullptr;
    QWidget* m_leftInfoView = nullptr;
    QLabel* m_leftTypeLabel = nullptr;
    QLabel* m_leftResolutionLabel = nullptr;
    QWidget* m_rightInfoView = nullptr;
    QLabel* m_rightTypeLabel = nullptr;
    QLabel* m_rightResolutionLabel = nullptr;
    EnhancePreviewBar* m_slider = nullptr;
    VyTButton* m_playButton = nullptr;
    QLabel* m_frameCountLabel = nullptr;
};
