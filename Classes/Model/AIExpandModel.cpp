/*
 * Builds the row record and answers its file properties by asking the source photo's FileModel at
 * each call, with no copy kept in the row.
 */
#include "Model/AIExpandModel.h"

#include "Model/FileModel.h"

AIExpandModel::AIExpandModel(const std::shared_ptr<FileModel>& model)
    : m_model(model)
{
}

std::shared_ptr<AIExpandModel> AIExpandModel::initWithFileModel(const std::shared_ptr<FileModel>& model)
{
    return std::make_shared<AIExpandModel>(model);
}

// Without a source model the getters answer PhotoRepair or an empty value.
RepairFileType AIExpandModel::fileType() const { return m_model ? m_model->fileType() : PhotoRepair; }
QString AIExpandModel::filePath() const { return m_model ? m_model->filePath() : QString(); }
QString AIExpandModel::fileSize() const { return m_model ? m_model->fileSize() : QString(); }
QString AIExpandModel::deviceModel() const { return m_model ? m_model->deviceModel() : QString(); }
QImage AIExpandModel::thumbnail() const { return m_model ? m_model->thumbnail() : QImage(); }
