#pragma once
// The video card's call to action: a picture, the text "Add Video" and an arrow after it. On
// hover the arrow slides 8 points in the reading direction and picture and text colour change;
// it leaves hover only once the page has cleared mouseTip (the pointer has left the card, or the
// card was clicked). Its rest look is laid out again on resize, on show and when the title's
// text, font or language changes. Main thread.
#include <QRect>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QeImageView;

class MainButton : public QWidget
{
    Q_OBJECT

public:
    explicit MainButton(QWidget* parent = nullptr);
    MainButton(const QRect& frame, QWidget* parent);
    ~MainButton() override;

    QLabel* titleText() const { return m_titleText; }
    QeImageView* iconView() const { return m_iconView; }
    QeImageView* backgroundView() const { return m_backgroundView; }

    // 1 while the pointer is on the video card, else 0.
    qint64 mouseTip() const { return m_mouseTip; }
    void setMouseTip(qint64 tip) { m_mouseTip = tip; }
    // The arrow's resting frame, recorded at each layout.
    QRect originalFrame() const { return m_originalFrame; }
    // Where the arrow is, or is moving to.
    QRect arrowFrame() const { return m_arrowFrame; }
    bool isHovered() const { return m_hovered; }

    void mouseEntered();
    void mouseExited();

    // The rest look, laid out for the current size and title.
    void layoutButton();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    void moveArrow(const QRect& to);
    void applyTitleColor();

    QLabel* m_titleText = nullptr;
    QeImageView* m_iconView = nullptr;
    QeImageView* m_backgroundView = nullptr;
    QPropertyAnimation* m_arrowAnimation = nullptr;
    qint64 m_mouseTip = 0;
    QRect m_originalFrame;
    QRect m_arrowFrame;
    bool m_hovered = false;
    bool m_inLayout = false;
};
