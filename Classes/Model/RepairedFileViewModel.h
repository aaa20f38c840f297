#pragma once
// On-screen state of one repaired file on the results page: its selection and the preview items
// of the quick and advanced repair outputs. Main thread only; the outcome is held weakly.
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

#include "Model/RepairFileType.h"

class PreviewViewModel;
class RepairedFileModel;

class RepairedFileViewModel
{
public:
    explicit RepairedFileViewModel(const std::shared_ptr<RepairedFileModel>& model);

    std::shared_ptr<RepairedFileModel> model() const { return m_model.lock(); }
    std::shared_ptr<RepairedFileModel> fileModel() const { return model(); }
    RepairFileType fileType() const;
    QString filePath() const;
    quint64 fixResult() const;
    quint64 firstFixResult() const;

    // The outcome's thumbnail (advanced results: the first preview item's), else the kind's
    // placeholder image.
    QImage thumbnail() const;
    static QString placeholderImageName(RepairFileType kind);

    // 1 selected, 0 not, -1 mixed. Setting 0 or 1 also sets every quick-repair preview item.
    qint64 selectState() const { return m_selectState; }
    void setSelectState(qint64 value);

    QList<std::shared_ptr<PreviewViewModel>>& previewModels() { return m_previewModels; }
    QList<std::shared_ptr<PreviewViewModel>>& proFixModels() { return m_proFixModels; }

private:
    std::weak_ptr<RepairedFileModel> m_model;
    qint64 m_selectState = 0;
    QList<std::shared_ptr<PreviewViewModel>> m_previewModels;
    QList<std::shared_ptr<PreviewViewModel>> m_proFixModels;
};
