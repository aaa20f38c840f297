#pragma once
// The library's push button: it draws itself from per-state settings (title colour, fill,
// border, gradient, state image, icon) in four states, normal, "up" (pointer inside, not
// pressed), "down" (pressed) and disabled. It has no styles of its own; callers configure it.
//
// updateTrackingAreas() runs whenever the button or one of its ancestors moves, resizes, shows
// or hides (a scrolled list moves its content). A process-wide hook, installed once, runs after
// it for every button. Main thread only.

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>

#include <array>

#include "VyEdgeInsets.h"
#include "VyTColor.h"

enum class VyTButtonState { Normal = 0, Up = 1, Down = 2, Disable = 3 };

class VyTButton : public QAbstractButton {
    Q_OBJECT
public:
    using TrackingAreaHook = void (*)(VyTButton&);

    explicit VyTButton(QWidget* parent = nullptr);
    ~VyTButton() override;

    int buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(int style);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    VyEdgeInsets padding() const { return m_padding; }
    void setPadding(const VyEdgeInsets& padding);

    // Per-state settings; the getters answer what is in effect for that state.
    void setTitleColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                 const VyTColor& disable);
    VyTColor titleColor(VyTButtonState state) const;
    void setButtonStateColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                       const VyTColor& disable);
    VyTColor buttonStateColor(VyTButtonState state) const;
    void setButtonBorderColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                        const VyTColor& disable);
    VyTColor buttonBorderColor(VyTButtonState state) const;
    void setButtonGradientColorsWithNormal(const QList<VyTColor>& normal, const QList<VyTColor>& up,
                                           const QList<VyTColor>& down, const QList<VyTColor>& disable);
    QList<VyTColor> buttonGradientColors(VyTButtonState state) const;

    // Four images in state order; a shorter list leaves the missing states without image.
    void setButtonStateImages(const QList<QImage>& images);
    QList<QImage> buttonStateImages() const { return m_stateImages; }
    void setButtonIcons(const QList<QImage>& icons);
    QList<QImage> buttonIcons() const { return m_icons; }

    // One colour for every state, or four in state order. A later per-state setter overrides.
    void setTitleColors(const QList<VyTColor>& colors);
    QList<VyTColor> titleColors() const { return m_titleColorList; }
    void setButtonStateColors(const QList<VyTColor>& colors);
    QList<VyTColor> buttonStateColors() const { return m_fillColorList; }

    void setGradientLocations(const QList<double>& locations);
    QList<double> gradientLocations() const { return m_gradientLocations; }
    void setGradientButton(bool gradient);
    bool isGradientButton() const { return m_gradientButton; }

    void setIconInsets(const VyEdgeInsets& insets);
    VyEdgeInsets iconInsets() const { return m_iconInsets; }
    void setTextInsets(const VyEdgeInsets& insets);
    VyEdgeInsets textInsets() const { return m_textInsets; }

    // The state the button shows now.
    VyTButtonState buttonState() const;
    bool isHovered() const { return m_hovered; }
    // Drops a hover or pressed look.
    void resetButtonState();

    virtual void updateTrackingAreas();
    // Installed once per process; runs after every button's updateTrackingAreas(). Answers
    // false when a hook is already installed.
    static bool installTrackingAreaHook(TrackingAreaHook hook);
    static TrackingAreaHook trackingAreaHook();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void fillBackground(QPainter& painter, const QRectF& r, VyTButtonState state) const;

    int m_buttonStyle = 0;
    double m_cornerRadius = 0;
    VyEdgeInsets m_padding;
    VyEdgeInsets m_iconInsets;
    VyEdgeInsets m_textInsets;
    std::array<VyTColor, 4> m_titleColors;
    std::array<VyTColor, 4> m_fillColors;
    std::array<VyTColor, 4> m_borderColors;
    std::array<QList<VyTColor>, 4> m_gradientColors;
    QList<VyTColor> m_titleColorList;
    QList<VyTColor> m_fillColorList;
    QList<QImage> m_stateImages;
    QList<QImage> m_icons;
    QList<double> m_gradientLocations;
    bool m_gradientButton = false;
    bool m_hovered = false;
    QList<QPointer<QWidget>> m_watchedAncestors;
};
