#pragma once
// The progress card of a cloud video run, shown in the page's right-hand box while the cloud
// mode runs. For now a plain card: a title, the percentage, the processed value and the stop
// button, which the page targets; the animation calls do nothing yet. Main thread.

#include <QWidget>

class QLabel;
class VyTButton;

class CloudVideoEnhancingView : public QWidget {
    Q_OBJECT
public:
    CloudVideoEnhancingView(const QRect& frame, QWidget* parent = nullptr);

    VyTButton* stopButton() const { return m_stopButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* processedValueLabel() const { return m_processedValueLabel; }

    // Clamped to 0...100, shown followed by "%" ("42%").
    void updateProgress(qint64 percent);
    void updateProcessedValue(const QString& value);

    void startAnimating() {}
    void stopAnimating() {}

private:
    QLabel* m_titleLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_processedValueLabel = nullptr;
    VyTButton* m_stopButton = nullptr;
};
