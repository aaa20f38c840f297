#pragma once
// The window that carries the account menu card: frameless and see-through, a little larger than
// the card so that the soft shadow it paints under the card has room. The window itself draws no
// shadow. Main thread.

#include <QImage>
#include <QSize>
#include <QWidget>

class AccountMenuCardView;

// Sizes and distances of the account menu, in pixels.
struct AccountMenuMetrics {
    static constexpr QSize cardSize{266, 184};
    static constexpr QSize panelSize{298, 219};
    static constexpr int cardLeftInset = 12;   // panel's leading edge to the card
    static constexpr int cardBottomInset = 27; // panel's bottom edge to the card
    static constexpr int windowTopInset = 40;  // parent window's top edge down to the card
    static constexpr int windowRightInset = 25; // parent window's right edge to the card
};

class AccountMenuPanel : public QWidget {
    Q_OBJECT
public:
    // Takes the card as its content, placed by AccountMenuMetrics.
    explicit AccountMenuPanel(AccountMenuCardView* card);

    AccountMenuCardView* cardView() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AccountMenuCardView* m_card = nullptr;
    // The blurred shadow is the costly part of a paint; it changes only with the appearance.
    QImage m_shadow;
    QColor m_shadowColor;
    qreal m_shadowBlur = -1;
};
