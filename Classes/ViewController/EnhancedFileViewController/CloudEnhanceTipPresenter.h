#pragma once
// The small bubble "Faster Processing, Better Results" that shows beside the pointer while it
// rests on the cloud mode tile: a frameless pop-up riding on the page's window (a ChildWindow),
// transparent for input and never focused, coloured for the current appearance, fading in and
// out over 0.33 s on the Dispatch clock. Every show and hide raises a generation counter, and a
// fade-out detaches the bubble only when no show or hide came after it. Main thread.

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

#include "DispatchClock.h"

class ChildWindow;
class DispatchTimer;
class QLabel;
class QWidget;

class CloudEnhanceTipPresenter {
public:
    struct Metrics {
        static constexpr int maximumTextWidth = 252;
        static constexpr int textFieldHorizontalInset = 4;
        static constexpr int horizontalPadding = 24;
        static constexpr int verticalPadding = 12;
        static constexpr int lineHeight = 18;
        static constexpr int cornerRadius = 12;
        static constexpr int shadowMargin = 12;
    };
    static constexpr std::chrono::milliseconds fadeDuration{330};

    struct Colors {
        QColor text;
        QColor background;
        QColor border;
        QColor shadow;
    };
    static Colors colors(bool dark);

    CloudEnhanceTipPresenter();
    ~CloudEnhanceTipPresenter();
    CloudEnhanceTipPresenter(const CloudEnhanceTipPresenter&) = delete;
    CloudEnhanceTipPresenter& operator=(const CloudEnhanceTipPresenter&) = delete;

    // Lays the bubble out for message, attaches it to window's top-level window and places it so
    // that the card's top-right corner is at screenPoint (global, y down), then fades it in.
    void show(const QString& message, const QPoint& screenPoint, QWidget* window);
    void hide(bool animated = true);

    QWidget* panel() const { return m_panel; }
    QWidget* cardView() const { return m_cardView; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QWidget* parentWindow() const;
    quint64 animationGeneration() const { return m_animationGeneration; }
    // The text box of the last show (width and height of the message's lines).
    QSize textSize() const { return m_textSize; }
    QSize cardSize() const;
    bool isDarkAppearance() const { return m_isDark; }
    // The panel's alpha (0 to 1).
    double alpha() const;

    // The text box a message needs: at most 256 wide, 18 high per line.
    static QSize measureText(const QString& message);

private:
    void animateAlpha(double target, std::function<void()> completion);
    void detachPanel();

    QWidget* m_panel = nullptr;
    QWidget* m_cardView = nullptr;
    QLabel* m_messageLabel = nullptr;
    quint64 m_animationGeneration = 0;

    std::unique_ptr<ChildWindow> m_childWindow;
    QSize m_textSize;
    bool m_isDark = false;
    std::unique_ptr<DispatchTimer> m_fadeTimer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
