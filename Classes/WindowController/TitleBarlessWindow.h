#pragma once
// The main window: frameless and translucent, painted as a rounded panel, with our own close and
// minimise controls (no maximise control) 8 px below the top edge in the menu bar's corner.
// Dragging its background moves it. A close request (own control or the window manager) is
// handed to the close handler and happens only when it answers true. Main thread.
#include <QMainWindow>

#include <functional>

class QAbstractButton;

class TitleBarlessWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TitleBarlessWindow(QWidget* parent = nullptr);
    ~TitleBarlessWindow() override;

    // A window without a standard title bar still takes keyboard input.
    bool acceptsFirstResponder() const { return true; }
    bool canBecomeKeyWindow() const { return true; }

    void setShouldCloseHandler(std::function<bool()> handler) { m_shouldClose = std::move(handler); }
    // Offset of the window controls from the top edge.
    void setTopOffset(int offset);
    int topOffset() const { return m_topOffset; }

    QAbstractButton* closeControl() const { return m_closeButton; }
    QAbstractButton* minimizeControl() const { return m_minimizeButton; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutControls();

    std::function<bool()> m_shouldClose;
    QAbstractButton* m_closeButton = nullptr;
    QAbstractButton* m_minimizeButton = nullptr;
    QWidget* m_controls = nullptr;
    int m_topOffset = 0;
};
