#pragma once
// A band fading from translucent white (alpha 0.6) at its bottom edge to clear at its top, moved
// over a preview while the AI works. One gradient per paint. Main thread.

#include <QWidget>

class ScanView : public QWidget {
    Q_OBJECT
public:
    explicit ScanView(QWidget* parent = nullptr);
    ScanView(const QRect& frame, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
