#pragma once
// The spinning picture of the enhancing panel. While it spins, its picture is taken from the view
// and drawn by rotatingLayer only, turned about the view's centre: one clockwise turn every 2 s,
// without end, under the one animation key "enhancementRotation". The turn is read from the
// Dispatch clock at every paint (a 30 Hz tick on that clock asks for the paints), so tests move it
// with the test clock. Stopping gives the picture back to the view and hides it.
//
// A view without a picture stays idle but is shown. Main thread.

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

#include "CustomUI/View/LayerImageView.h"
#include "DispatchClock.h"

class DispatchTimer;

class EnhancementLoadingImageView : public LayerImageView {
    Q_OBJECT
public:
    // A basic animation of one key path from one value to another, repeating without end.
    struct Animation {
        QString keyPath;
        double fromValue = 0;
        double toValue = 0;
        double duration = 0; // seconds
        bool repeatsForever = false;
        DispatchTime beginTime;
    };

    // What draws the picture while it spins: its contents are fitted (aspect kept) into its
    // bounds, placed with the anchor point on the position (view coordinates).
    struct RotatingLayer {
        QImage contents;
        QPointF anchorPoint{0.5, 0.5};
        QRectF bounds;
        QPointF position;
        double contentsScale = 1;
        bool inViewLayer = false;
        QHash<QString, Animation> animations;

        QStringList animationKeys() const { return animations.keys(); }
        bool hasAnimation(const QString& key) const { return animations.contains(key); }
    };

    explicit EnhancementLoadingImageView(QWidget* parent = nullptr);
    EnhancementLoadingImageView(const QRect& frame, QWidget* parent);
    ~EnhancementLoadingImageView() override;

    // Idempotent while spinning (it only shows the view again).
    void startAnimating();
    // Also on a view that never spun: it is hidden and keeps its picture.
    void stopAnimating();
    bool isAnimating() const { return m_rotatingLayer.hasAnimation(m_rotationKey); }

    const RotatingLayer& rotatingLayer() const { return m_rotatingLayer; }
    QImage animationImage() const { return m_animationImage; }
    QString rotationKey() const { return m_rotationKey; }
    // The layer's rotation about z at the current clock time, in radians (0 to -2 pi; 0 idle).
    double currentRotation() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRotationGeometry();
    double backingScaleFactor() const;

    RotatingLayer m_rotatingLayer;
    QImage m_animationImage;
    QString m_rotationKey = QStringLiteral("enhancementRotation");
    std::unique_ptr<DispatchTimer> m_frameTimer;
};
