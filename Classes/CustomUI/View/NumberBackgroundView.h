#pragma once
// The badge behind a count: draws the bundle image "number_background" scaled into its bounds.

#include <QWidget>

class NumberBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit NumberBackgroundView(QWidget* parent = nullptr);
    NumberBackgroundView(const QRect& frame, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
