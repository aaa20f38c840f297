/*
 * Presents one repair outcome to a page. The outcome is held weakly, so each getter locks it first
 * and falls back to 0 or an empty text once it is gone. The preview items are built once, in the
 * constructor, from the quick-repair files present then; they keep those files alive themselves,
 * and files added to the outcome later get no item here.
 */
#include "Model/RepairedFileViewModel.h"

#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/ImageNamed.h"

RepairedFileViewModel::RepairedFileViewModel(const std::shared_ptr<RepairedFileModel>& model)
    : m_model(model)
{
    if (!model)
        return;
    for (const auto& file : model->repairedFiles())
        m_previewModels.append(std::make_shared<PreviewViewModel>(file));
}

RepairFileType RepairedFileViewModel::fileType() const
{
    const auto m = model();
    return m ? m->fileType() : 0;
}

QString RepairedFileViewModel::filePath() const
{
    const auto m = model();
    return m ? m->filePath() : QString();
}

quint64 RepairedFileViewModel::fixResult() const
{
    const auto m = model();
    return m ? m->fixResult() : 0;
}

quint64 RepairedFileViewModel::firstFixResult() const
{
    const auto m = model();
    return m ? m->firstFixResult() : 0;
}

QString RepairedFileViewModel::placeholderImageName(RepairFileType kind)
{
    switch (kind) {
    case PhotoRepair: return QStringLiteral("image_thumbnail");
    case VideoRepair: return QStringLiteral("video_thumbnail");
    case DocumentRepair: return QStringLiteral("document_thumbnail");
    default: return QStringLiteral("audio_thumbnail");
    }
}

QImage RepairedFileViewModel::thumbnail() const
{
    const auto m = model();
    QImage image;
    if (m && m->fixResult() != 0)
        image = m->thumbnail();
    else if (!m_previewModels.isEmpty() && m_previewModels.first())
        image = m_previewModels.first()->thumbnail();
    if (image.isNull())
        image = imageNamed(placeholderImageName(fileType()));
    return image;
}

void RepairedFileViewModel::setSelectState(qint64 value)
{
    m_selectState = value;
    // A mixed state describes items that differ, so it must not overwrite them: items at 1 and 0
    // stay so after -1, but both become 1 after 1.
    if (value == -1)
        return;
    for (const auto& item : m_previewModels)
        item->setSelectState(value);
}
