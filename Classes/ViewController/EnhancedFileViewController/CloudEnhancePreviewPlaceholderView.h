#pragma once
// What the preview box shows while a video is enhanced in the cloud: the source video's thumbnail
// (or, without one, the generic video-file picture, 80 × 80, centred) on a pale background, with
// a scan bar sweeping over it from the top edge until it has left the view at the bottom, every
// 2 s without end. The sweep runs on the Dispatch clock (a 60 Hz tick on that clock moves the
// bar), so tests move it with the test clock. Main thread.

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

#include "DispatchClock.h"

class DispatchTimer;
class QLabel;
class ScanView;

class CloudEnhancePreviewPlaceholderView : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        static constexpr QSize placeholderSize{80, 80};
        static constexpr int scanHeight = 41;
    };

    // The sweep installed on the scan bar: its offset along y from fromValue to toValue (upwards
    // positive, as the design gives it) over `duration` seconds, repeated without end.
    struct ScanAnimation {
        QString keyPath = QStringLiteral("transform.translation.y");
        double fromValue = 0;
        double toValue = 0;
        double duration = 2;
        bool repeatsForever = true;
        DispatchTime beginTime;

        double valueAt(DispatchTime now) const;
    };

    explicit CloudEnhancePreviewPlaceholderView(QWidget* parent = nullptr);
    CloudEnhancePreviewPlaceholderView(const QRect& frame, QWidget* parent);
    ~CloudEnhancePreviewPlaceholderView() override;

    QLabel* thumbnailImageView() const { return m_thumbnailImageView; }
    QLabel* placeholderImageView() const { return m_placeholderImageView; }
    ScanView* scanView() const { return m_scanView; }

    // A null image shows the placeholder picture instead of the thumbnail.
    void updateThumbnail(const QImage& image);
    QImage thumbnail() const { return m_thumbnail; }

    // Replaces a running sweep (one at a time, restarted from the top) and answers the new one.
    std::shared_ptr<const ScanAnimation> startScanAnimation();
    void stopScanAnimation();
    // The sweep under "positionAnimation", or null.
    std::shared_ptr<const ScanAnimation> scanAnimation() const { return m_scanAnimation; }
    static QString scanAnimationKey() { return QStringLiteral("positionAnimation"); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupView();
    void layoutViews();
    void placeScanBar();
    void showScaledThumbnail();

    QLabel* m_thumbnailImageView = nullptr;
    QLabel* m_placeholderImageView = nullptr;
    ScanView* m_scanView = nullptr;

    QImage m_thumbnail;
    std::shared_ptr<ScanAnimation> m_scanAnimation;
    std::unique_ptr<DispatchTimer> m_scanTimer;
};
