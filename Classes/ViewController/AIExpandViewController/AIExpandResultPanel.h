#pragma once
// The rating panel's background: a rounded card (radius 8, the panel colour, a 1 px border) over
// a soft shadow 6 down with a blur of 12, painted in a transparent margin around the card. The
// colours are read while painting, so an open panel follows a switch of appearance. The page adds
// its label and buttons inside contentRect(). Main thread.
#include <QWidget>

class AIExpandResultPanel : public QWidget
{
    Q_OBJECT
public:
    // Room around the card for the shadow.
    static constexpr int kShadowMargin = 18;

    explicit AIExpandResultPanel(QWidget* parent = nullptr);

    // The card, in the panel's coordinates.
    QRect contentRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
