#pragma once
// One row of the image-expansion page: a repaired source photo, its latest expansion result and
// the marks the page keeps for that result. Shared by identity (the page and its strip items hold
// the same record). Main thread.
#include <QImage>
#include <QString>

#include <memory>

#include "Model/RepairFileType.h"

class FileModel;

class AIExpandModel
{
public:
    explicit AIExpandModel(const std::shared_ptr<FileModel>& model);
    static std::shared_ptr<AIExpandModel> initWithFileModel(const std::shared_ptr<FileModel>& model);

    // A result is shown for this row.
    bool isExpanded() const { return m_isExpanded; }
    void setIsExpanded(bool value) { m_isExpanded = value; }
    // The current result was exported, or the user passed on exporting it.
    bool isExported() const { return m_isExported; }
    void setIsExported(bool value) { m_isExported = value; }
    // The user rated the current result.
    bool isisAppraise() const { return m_isisAppraise; }
    void setIsisAppraise(bool value) { m_isisAppraise = value; }
    qint64 selectState() const { return m_selectState; }
    void setSelectState(qint64 value) { m_selectState = value; }
    // The latest result; kept while a new run goes.
    std::shared_ptr<FileModel> expandedModel() const { return m_expandedModel; }
    void setExpandedModel(const std::shared_ptr<FileModel>& value) { m_expandedModel = value; }
    std::shared_ptr<FileModel> model() const { return m_model; }

    RepairFileType fileType() const;
    QString filePath() const;
    QString fileSize() const;
    QString deviceModel() const;
    QImage thumbnail() const;

private:
    bool m_isExpanded = false;
    bool m_isExported = false;
    bool m_isisAppraise = false;
    qint64 m_selectState = 0;
    std::shared_ptr<FileModel> m_expandedModel;
    std::shared_ptr<FileModel> m_model;
};
