#pragma once
// One item of a preview strip, wrapping a file model that it keeps alive. selectState may be set
// from any thread; the rest belongs to the main thread.
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

#include "Model/RepairFileType.h"

class FileModel;

class PreviewViewModel
{
public:
    explicit PreviewViewModel(std::shared_ptr<FileModel> model);

    std::shared_ptr<FileModel> model() const { return m_model; }
    // 1 selected, 0 not.
    qint64 selectState() const { return m_selectState; }
    void setSelectState(qint64 value) { m_selectState = value; }

    QImage thumbnail() const;
    RepairFileType fileType() const;
    QString filePath() const;
    QString fileSize() const;
    QString deviceModel() const;

    bool isProFixFile() const { return m_isProFixFile; }
    void setIsProFixFile(bool value) { m_isProFixFile = value; }
    QString sourcePath() const { return m_sourcePath; }
    void setSourcePath(const QString& value) { m_sourcePath = value; }

private:
    std::shared_ptr<FileModel> m_model;
    std::atomic<qint64> m_selectState{0};
    bool m_isProFixFile = false;
    QString m_sourcePath;
};
