#pragma once
// The preview box of a health report card: the thumbnail stretched into a rounded frame, or the
// file-kind icon when there is no drawable thumbnail, the play glyph over a repaired video, or
// the failure state. The box takes every click inside it, whichever part lies under the
// pointer; its owner decides what hover and clicks do. Main thread.
#include <QImage>

#include "CustomUI/View/TrackingAreaView.h"

class QLabel;
class RepairHealthReportPreviewFailureView;
class RepairHealthReportVideoPlayView;

class RepairHealthReportPreviewView : public TrackingAreaView
{
    Q_OBJECT

public:
    explicit RepairHealthReportPreviewView(QWidget* parent = nullptr);

    // image: the thumbnail, shown only when it can be drawn; placeholder: the file-kind icon.
    void setContent(const QImage& image, const QImage& placeholder, bool showsVideoPlayOverlay, bool showsFailureState);
    QImage displayedImage() const { return m_image; }

    QLabel* displayImageView() const { return m_displayImageView; }
    QLabel* tempIcon() const { return m_tempIcon; }
    RepairHealthReportVideoPlayView* videoPlayView() const { return m_videoPlayView; }
    RepairHealthReportPreviewFailureView* failureStateView() const { return m_failureStateView; }

    // The hover frame: border width 1 in the preview border colour, or a clear border.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void renderThumbnail();

    QLabel* m_displayImageView;
    QLabel* m_tempIcon;
    RepairHealthReportVideoPlayView* m_videoPlayView;
    RepairHealthReportPreviewFailureView* m_failureStateView;
    QImage m_image;
    QImage m_placeholder;
    bool m_highlighted = false;
};
