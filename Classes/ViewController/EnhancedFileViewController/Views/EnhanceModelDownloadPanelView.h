#pragma once
// The panel that covers the workspace's right-hand box while the tool's model package downloads:
// a title, a bar and the percentage. It follows the box's geometry whatever panel the box shows,
// and is opaque, so the settings behind it can be neither seen nor clicked. Main thread.
#include "CustomUI/View/TrackingAreaView.h"

class GradientProgressView;
class QLabel;

class EnhanceModelDownloadPanelView : public TrackingAreaView
{
    Q_OBJECT

public:
    // parent holds box; the panel is made hidden.
    EnhanceModelDownloadPanelView(QWidget* parent, QWidget* box);

    QLabel* title() const { return m_title; }
    GradientProgressView* progress() const { return m_progress; }
    QLabel* progressText() const { return m_progressText; }

private:
    QLabel* m_title = nullptr;
    GradientProgressView* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
};
