#pragma once
// The repair card's "AI Report" button: a rounded three-stop blue gradient with a 1 px gradient
// ring, an icon at the left and a one-line title, all painted by the button itself (no child
// widgets, so a click anywhere on it is the button's). At rest the fill is an 8 % wash of the
// gradient inside the full-strength ring with a blue title; while the pointer is over it or a
// press is held on it, the fill is the full gradient, the ring goes and the title turns white.
//
// isPressing() holds from press to release, also while the pointer is dragged out (isDown()
// drops then); clicked() goes out only for a release inside. A width constraint is a fixed width.
// Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>

class AIReportButton : public QAbstractButton {
    Q_OBJECT
public:
    // Fixed metrics, in device-independent pixels.
    struct Metrics {
        static constexpr double cornerRadius = 6;
        static constexpr double borderWidth = 1;
        static constexpr double iconSize = 16;
        static constexpr double iconLeading = 6;
        static constexpr double iconTextSpacing = 2;
        static constexpr double textTrailing = 8;
    };

    // From an interface file.
    explicit AIReportButton(QWidget* parent);
    // In code.
    AIReportButton(const QRect& frame, QWidget* parent);

    QString buttonText() const { return m_buttonText; }
    // Title and accessible name change at once; the width waits for updateLayout().
    void setButtonText(const QString& text);

    // Fixes the width to ceil(title width in the bold 12 px system font) + 32.
    void updateLayout();

    bool isHovering() const { return m_isHovering; }
    bool isPressing() const { return m_isPressing; }
    // Hovering or pressing: full gradient, no ring, white title, hover icon.
    bool isActive() const { return m_isHovering || m_isPressing; }
    // The ring shows at rest on a button wider and taller than two ring widths.
    bool showsBorder() const;

    // The three gradient colours with that alpha, and their stops.
    static QList<QColor> gradientColors(double alpha);
    static QList<double> gradientLocations();

    QString iconName() const;
    QColor textColor() const;
    QRectF iconRect() const;
    // Where the title is drawn: clipped to the room left of the trailing margin, never negative.
    QRectF labelRect() const;

    // Re-reads the pointer against the visible part; a hidden or window-less button rests.
    virtual void updateTrackingAreas();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    // Where the pointer is now, in global coordinates.
    virtual QPoint pointerPosition() const;

private:
    void setupButton();
    void updateAppearance();
    QFont labelFont() const;

    QString m_buttonText;
    bool m_isHovering = false;
    bool m_isPressing = false;
};
