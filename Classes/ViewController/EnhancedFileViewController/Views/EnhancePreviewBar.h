#pragma once
// The video preview's slider: a thin track and a capsule thumb, value 0 to 1. A press on the
// thumb starts a drag that reports once, at the release; a press elsewhere on the track seeks
// there at once when click-to-seek is on. setValue never reports. The geometry operations are
// public so the owner and tests can read them. Main thread.

#include <QSizeF>
#include <QWidget>

#include <functional>

#include <ZuDizudor/VyTColor.h>

class QeCapsuleThumbView;
class VyTView;

class EnhancePreviewBar : public QWidget {
    Q_OBJECT
public:
    using ValueChanged = std::function<void(double)>;

    explicit EnhancePreviewBar(QWidget* parent = nullptr);
    EnhancePreviewBar(const QRect& frame, QWidget* parent);

    double value() const { return m_value; }
    // Clamped to [0, 1]; a value that is not a number is 0.
    void setValue(double value);
    double trackHeight() const { return m_trackHeight; }
    void setTrackHeight(double height);
    VyTColor trackColor() const { return m_trackColor; }
    void setTrackColor(const VyTColor& color);
    QSizeF thumbSize() const { return m_thumbSize; }
    void setThumbSize(const QSizeF& size);
    bool clickToSeekEnabled() const { return m_clickToSeekEnabled; }
    void setClickToSeekEnabled(bool enabled) { m_clickToSeekEnabled = enabled; }
    ValueChanged valueChanged() const { return m_valueChanged; }
    void setValueChanged(ValueChanged block) { m_valueChanged = std::move(block); }

    VyTView* trackView() const { return m_trackView; }
    QeCapsuleThumbView* thumbView() const { return m_thumbView; }
    bool dragging() const { return m_dragging; }
    double dragOffsetX() const { return m_dragOffsetX; }
    double pendingValue() const { return m_pendingValue; }

    double thumbHalfWidth() const { return m_thumbSize.width() / 2; }
    double thumbHalfHeight() const { return m_thumbSize.height() / 2; }
    double trackLeftPadding() const { return thumbHalfWidth(); }
    double trackRightPadding() const { return thumbHalfWidth(); }
    double usableTrackWidth() const;
    QRectF trackRect() const;
    double maxThumbLeftX() const;
    QRectF thumbFrame() const;
    double valueForPointX(double x) const;
    static double clamp(double value, double min, double max);
    void updateAppearance();
    void fireValueChanged();
    // Places the track and the thumb for the current bounds and value.
    void layoutBar();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setUp();

    double m_value = 0;
    double m_trackHeight = 4;
    VyTColor m_trackColor = VyTColor(Qt::transparent);
    QSizeF m_thumbSize = QSizeF(34, 20);
    bool m_clickToSeekEnabled = true;
    ValueChanged m_valueChanged;
    VyTView* m_trackView = nullptr;
    QeCapsuleThumbView* m_thumbView = nullptr;
    bool m_dragging = false;
    double m_dragOffsetX = 0;
    double m_pendingValue = 0;
};
