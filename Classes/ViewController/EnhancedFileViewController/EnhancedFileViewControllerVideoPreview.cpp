// The workspace's side of the video frame preview: which job's frames it shows and when the
// preview box turns to it. The preview itself is EnhanceVideoFramePreviewView.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QLabel>
#include <QStackedWidget>

#include "Model/FileModel.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceVideoFramePreviewView.h"

// Has to run before the other methods here, which use these pointers without a null check. They
// all point into the frame preview that the preview box hands out.
void EnhancedFileViewController::buildVideoPreview()
{
    m_videoPrewView = m_previewBox->framePreview();
    m_leftPrewImageView = m_videoPrewView->leftImageView();
    m_rightPrewImageView = m_videoPrewView->rightImageView();
    m_rightEnhancedResolutionLable = m_videoPrewView->rightResolutionLabel();
    // The preview keeps both callbacks. The guarded pointer turns null when the page is destroyed,
    // so a late call finds no source or does nothing.
    QPointer<EnhancedFileViewController> self = this;
    m_videoPrewView->setSourceProvider([self] { return self ? self->videoPreviewSource() : std::nullopt; });
    m_videoPrewView->setPlaybackEmptied([self] {
        if (self)
            self->updateTableSelectionVideo();
    });
}

std::optional<VideoEnhancementPreviewSource> EnhancedFileViewController::videoPreviewSource() const
{
    // Both folders are needed to pair source and result frames, so a job with just one of them
    // counts as having no source.
    if (!m_job || m_job->inpathTemp().isEmpty() || m_job->outpathTemp().isEmpty())
        return std::nullopt;
    return VideoEnhancementPreviewSource(m_job->inpathTemp(), m_job->outpathTemp());
}

void EnhancedFileViewController::updateTableSelectionVideo()
{
    // The frame preview is a page of the preview box: showing it makes it the current page.
    m_previewBox->setCurrentWidget(m_videoPrewView);
    m_videoPrewView->showFirstPair();
}

void EnhancedFileViewController::showRunFramePreview()
{
    m_previewBox->setCurrentWidget(m_videoPrewView);
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    // The left size comes from the first file and the right one from the current row's output
    // size. A missing file leaves its caption empty. Captions are set before the first pair is
    // shown.
    m_videoPrewView->setCaptions(localizedString("Before"), files.isEmpty() ? QString() : pixelText(files.constFirst()->size()),
                                 localizedString("After"), file ? pixelText(outputSize(*file)) : QString());
    updateTableSelectionVideo();
}

void EnhancedFileViewController::showVideoEnhancementResult()
{
    m_previewBox->setCurrentWidget(m_videoPrewView);
    updateTableSelectionVideo();
    if (auto* tips = m_tipsView->findChild<QLabel*>()) {
        // The digits 10 in the translated sentence are replaced by the real limit, so a
        // translation must keep them as digits for the number to follow the constant.
        tips->setText(localizedString("You can preview up to 10 frames. Save the video to view the fully enhanced version.")
                          .replace(QStringLiteral("10"), QString::number(VideoEnhancementPreviewSource::maximumFrameCount)));
    }
    m_tipsView->show();
}
