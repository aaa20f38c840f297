#pragma once
// The progress card of a cloud video run, shown in the page's right-hand box while the cloud
// mode runs: a title, an animated emblem (two halos, three blurred colour ellipses, a turning
// slice, a centre disc and icon, the percentage in the middle), a description, three detail rows
// and a wide Stop button. On failure the emblem rests, an error image replaces the percentage,
// the title turns to the warning colour and the button reads "Cancel".
//
// The card only owns its look and its animation; the page wires the button and the run fills the
// texts. The emblem's parts turn on the Dispatch clock: each paint reads the clock, and a 60 Hz
// tick on that clock asks for the paints while the card animates, so tests move it with the test
// clock. Angles are clockwise radians (the painter's sense). Main thread.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "DispatchClock.h"

class DispatchTimer;
class QLabel;
class QPainter;
class VyTButton;
class CloudEnhancingEmblemView;

// A key-frame turn about the z axis: the values at the key times, eased (control points 0.5, 0,
// 0.5, 1) between neighbours, one cycle of `duration` seconds repeated without end and held at
// its first value before its begin time.
struct CloudEnhancingRotationAnimation {
    QList<double> values;
    QList<double> keyTimes;
    double duration = 4;
    DispatchTime beginTime;

    double valueAt(DispatchTime now) const;
};

// Something the card turns: an ellipse's rotating layer or the slice's content layer.
class CloudEnhancingRotationTarget {
public:
    virtual ~CloudEnhancingRotationTarget() = default;

    void addAnimation(const QString& key, const CloudEnhancingRotationAnimation& animation);
    void removeAnimation(const QString& key) { m_animations.remove(key); }
    bool hasAnimation(const QString& key) const { return m_animations.contains(key); }
    QStringList animationKeys() const { return m_animations.keys(); }
    const CloudEnhancingRotationAnimation* animation(const QString& key) const;
    // The rotation shown at `now`: an installed animation's value, else the resting rotation.
    double rotationAt(DispatchTime now) const;
    double restingRotation() const { return m_restingRotation; }
    void setRestingRotation(double radians) { m_restingRotation = radians; }

private:
    QHash<QString, CloudEnhancingRotationAnimation> m_animations;
    double m_restingRotation = 0;
};

// A disc of one colour (the square frame's inscribed circle).
class CloudEnhancingHaloView {
public:
    explicit CloudEnhancingHaloView(const QColor& fillColor) : m_fillColor(fillColor) {}
    QRectF frame;
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color) { m_fillColor = color; }
    void paint(QPainter& painter) const;

private:
    QColor m_fillColor;
};

// The centre disc: a vertical gradient (bottom colour first), a border and a soft shadow.
class CloudEnhancingCenterBackgroundView {
public:
    CloudEnhancingCenterBackgroundView();
    QRectF frame;
    QColor gradientFrom; // at the top
    QColor gradientTo;   // at the bottom
    double gradientFromLocation = 0;
    double gradientToLocation = 1;
    double borderWidth = 4;
    QColor borderColor;
    QColor shadowColor;
    double shadowRadius = 8;
    QPointF shadowOffset{0, 2}; // y down
    void paint(QPainter& painter) const;

private:
    // The blurred shadow, made again only when its inputs change.
    mutable QImage m_shadow;
    mutable QString m_shadowKey;
};

// One blurred colour ellipse: `ellipseSize` centred in its frame, filled with a top-to-bottom
// gradient of its colours at `fillOpacity` (one colour: an even fill), blurred by a Gaussian of
// radius blurRadius × scale. The image is drawn at most once per frame size, scale and colour set.
class CloudEnhancingAnimatedEllipseView : public CloudEnhancingRotationTarget {
public:
    CloudEnhancingAnimatedEllipseView(const QSizeF& ellipseSize, const QList<QColor>& colors, double fillOpacity,
                                      double blurRadius);
    QRectF frame;
    QSizeF ellipseSize() const { return m_ellipseSize; }
    QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor>& colors);
    double fillOpacity() const { return m_fillOpacity; }
    void setFillOpacity(double opacity);
    double blurRadius() const { return m_blurRadius; }

    // Draws the image again when the frame size or scale changed since the last drawing.
    void layout(double scale);
    QImage image() const { return m_image; }
    QSizeF renderedSize() const { return m_renderedSize; }
    double renderedScale() const { return m_renderedScale; }
    int renderCount() const { return m_renderCount; }
    void paint(QPainter& painter, DispatchTime now) const;

    // A null image for an empty canvas or no colours.
    QImage makeBlurredEllipseImage(const QSizeF& canvasSize, double scale) const;

private:
    QSizeF m_ellipseSize;
    QList<QColor> m_colors;
    double m_fillOpacity;
    double m_blurRadius;
    QImage m_image;
    QSizeF m_renderedSize;
    double m_renderedScale = 0;
    int m_renderCount = 0;
};

// The turning slice: a named image fitted into its frame, or, when the image is missing or not
// larger than 2 × 2 points, a stroked fallback (an open arc or an inset ellipse).
class CloudEnhancingRotatingAssetView : public CloudEnhancingRotationTarget {
public:
    enum class FallbackStyle { ellipse, arc };
    CloudEnhancingRotatingAssetView(const QString& resourceName, FallbackStyle fallbackStyle,
                                    const QColor& fallbackColor, double lineWidth);
    QRectF frame;
    void setImage(const QImage& image);
    bool hasImage() const { return m_hasImage; }
    FallbackStyle fallbackStyle() const { return m_fallbackStyle; }
    // The fallback outline in frame coordinates (empty while the image shows).
    QPainterPath fallbackPath() const;
    void paint(QPainter& painter, DispatchTime now, double scale) const;

private:
    QImage m_image;
    mutable QImage m_rendered;
    // The pixels of m_rendered that are not fully transparent, with a margin the smoothing
    // filter reads: only these are turned and drawn.
    mutable QRect m_drawnPixels;
    mutable QImage m_drawnPart;
    mutable double m_renderedScale = 0;
    mutable QSizeF m_renderedSize;
    FallbackStyle m_fallbackStyle;
    QColor m_fallbackColor;
    double m_lineWidth;
    bool m_hasImage = false;
};

class CloudVideoEnhancingView : public QWidget {
    Q_OBJECT
public:
    // The images of the card.
    struct AssetName {
        static constexpr const char* backgroundGlow = "cloudEnhancing_bg";
        static constexpr const char* rotatingSlice = "cloudEnhancing_rotatingSlice";
        static constexpr const char* centerIcon = "cloudEnhancing_centerIcon";
    };

    explicit CloudVideoEnhancingView(const QRect& frame, QWidget* parent = nullptr);
    ~CloudVideoEnhancingView() override;

    VyTButton* stopButton() const { return m_stopButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* descriptionLabel() const { return m_descriptionLabel; }
    QLabel* firstDetailTitle() const { return m_firstDetailTitle; }
    QLabel* firstDetailValue() const { return m_firstDetailValue; }
    QLabel* secondDetailTitle() const { return m_secondDetailTitle; }
    QLabel* secondDetailValue() const { return m_secondDetailValue; }
    QLabel* thirdDetailTitle() const { return m_thirdDetailTitle; }
    QLabel* thirdDetailValue() const { return m_thirdDetailValue; }
    // The processed value (the second detail row's value).
    QLabel* processedValueLabel() const { return m_secondDetailValue; }
    QLabel* errorImageView() const { return m_errorImageView; }
    QLabel* centerIconView() const { return m_centerIconView; }
    QLabel* loadingBackgroundImageView() const { return m_loadingBackgroundImageView; }
    QWidget* separatorView() const { return m_separatorView; }
    QWidget* emblemView() const;
    CloudEnhancingAnimatedEllipseView& outerEllipseView() { return *m_outerEllipseView; }
    CloudEnhancingAnimatedEllipseView& middleEllipseView() { return *m_middleEllipseView; }
    CloudEnhancingAnimatedEllipseView& innerEllipseView() { return *m_innerEllipseView; }
    CloudEnhancingRotatingAssetView& rotatingSliceView() { return *m_rotatingSliceView; }
    CloudEnhancingHaloView& outerHaloView() { return *m_outerHaloView; }
    CloudEnhancingHaloView& innerHaloView() { return *m_innerHaloView; }
    CloudEnhancingCenterBackgroundView& centerBackgroundView() { return *m_centerBackgroundView; }
    bool isAnimating() const { return m_isAnimating; }
    bool isDarkAppearance() const { return m_isDark; }

    void reset(const QString& title, const QString& description, const QString& firstTitle, const QString& firstValue,
               const QString& secondTitle, const QString& secondValue, const QString& thirdTitle,
               const QString& thirdValue);
    // Clamped to 0...100, shown followed by "%" ("42%").
    void updateProgress(qint64 percent);
    void updateProcessedValue(const QString& value);
    void updateElapsedTime(const QString& value);
    // The message is accepted and not shown: the description keeps its text.
    void showFailure(const QString& title, const QString& message);

    // Once while animating; with reduce motion on, the emblem stays at rest (and a second call
    // still does nothing until stopAnimating()).
    void startAnimating();
    // Back to the pose in which every turn begins.
    void stopAnimating();

    void updateAppearance();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupView();
    void layoutCard();
    QWidget* makeDetailRow(QLabel* title, QLabel* value);

    VyTButton* m_stopButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_firstDetailTitle = nullptr;
    QLabel* m_firstDetailValue = nullptr;
    QLabel* m_secondDetailTitle = nullptr;
    QLabel* m_secondDetailValue = nullptr;
    QLabel* m_thirdDetailTitle = nullptr;
    QLabel* m_thirdDetailValue = nullptr;
    QLabel* m_errorImageView = nullptr;
    QWidget* m_separatorView = nullptr;
    std::unique_ptr<CloudEnhancingAnimatedEllipseView> m_outerEllipseView;
    std::unique_ptr<CloudEnhancingAnimatedEllipseView> m_middleEllipseView;
    std::unique_ptr<CloudEnhancingAnimatedEllipseView> m_innerEllipseView;
    std::unique_ptr<CloudEnhancingRotatingAssetView> m_rotatingSliceView;
    QLabel* m_loadingBackgroundImageView = nullptr;
    std::unique_ptr<CloudEnhancingHaloView> m_outerHaloView;
    std::unique_ptr<CloudEnhancingHaloView> m_innerHaloView;
    std::unique_ptr<CloudEnhancingCenterBackgroundView> m_centerBackgroundView;
    QLabel* m_centerIconView = nullptr;
    bool m_isAnimating = false;

    CloudEnhancingEmblemView* m_emblem = nullptr;
    QWidget* m_detailStack = nullptr;
    bool m_isDark = false;
    std::unique_ptr<DispatchTimer> m_frameTimer;

    friend class CloudEnhancingEmblemView;
};
