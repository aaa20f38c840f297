/*
 * Each getter asks the wrapped file model anew, so nothing is cached here; without a model the
 * texts and image are empty and fileType gives 0, the same number as VideoRepair.
 */
#include "Model/PreviewViewModel.h"

#include "Model/FileModel.h"

PreviewViewModel::PreviewViewModel(std::shared_ptr<FileModel> model) : m_model(std::move(model)) {}

QImage PreviewViewModel::thumbnail() const { return m_model ? m_model->thumbnail() : QImage(); }
RepairFileType PreviewViewModel::fileType() const { return m_model ? m_model->fileType() : 0; }
QString PreviewViewModel::filePath() const { return m_model ? m_model->filePath() : QString(); }
QString PreviewViewModel::fileSize() const { return m_model ? m_model->fileSize() : QString(); }
QString PreviewViewModel::deviceModel() const { return m_model ? m_model->deviceModel() : QString(); }
