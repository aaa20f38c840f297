#pragma once
// The progress card of a cloud video run, shown in the page's right-hand box while the cloud
// mode runs. For now a plain card: a title and the stop button, which the page targets; the
// animation calls do nothing yet. Main thread.

#include <QWidget>

class QLabel;
class VyTButton;

class CloudVideoEnhancingView : public QWidget {
    Q_OBJECT
public:
    CloudVideoEnhancingView(const QRect& frame, QWidget* parent = nullptr);

    VyTButton* stopButton() const { return m_stopButton; }
    QLabel* titleLabel() const { return m_titleLabel; }

    void startAnimating() {}
    void stopAnimating() {}

private:
    QLabel* m_titleLabel = nullptr;
    VyTButton* m_stopButton = nullptr;
};
