#pragma once
// The outcome of repairing one source file. Its own fileType and filePath are the source's. The
// repair queue fills it while pages read it, so its lists and numbers are guarded.
#include "Model/FileModel.h"
#include "Model/RepairStatus.h"

class RepairedFileModel : public FileModel
{
    Q_OBJECT

public:
    RepairedFileModel();
    ~RepairedFileModel() override;
    static std::shared_ptr<RepairedFileModel> create();

    // FixResult: 0 advanced repair produced files, 1 quick repair produced files, 2 quick repair produced
    // none, 3 advanced repair produced none.
    quint64 fixResult() const { return m_fixResult; }
    void setFixResult(quint64 value) { m_fixResult = value; }
    quint64 firstFixResult() const { return m_firstFixResult; }
    void setFirstFixResult(quint64 value) { m_firstFixResult = value; }
    qint64 stateValue() const { return m_stateValue; }
    void setStateValue(qint64 value) { m_stateValue = value; }

    QList<std::shared_ptr<FileModel>> repairedFiles() const;
    void setRepairedFiles(const QList<std::shared_ptr<FileModel>>& files);
    void addRepairedFile(const std::shared_ptr<FileModel>& file);
    QList<std::shared_ptr<FileModel>> advanceRepairedFiles() const;
    void setAdvanceRepairedFiles(const QList<std::shared_ptr<FileModel>>& files);
    void addAdvanceRepairedFile(const std::shared_ptr<FileModel>& file);
    // The files to export: the quick repair's for 1, the advanced repair's for 0, none otherwise.
    QList<std::shared_ptr<FileModel>> recoveryFiles() const;

    bool isExportSuccess() const { return m_isExportSuccess; }
    void setIsExportSuccess(bool value) { m_isExportSuccess = value; }
    QString sourcePath() const;
    void setSourcePath(const QString& value);

    // A zip result shows the archive icon, any other the first quick-repair output's thumbnail.
    QImage thumbnail() const override;

private:
    std::atomic<quint64> m_fixResult{0};
    std::atomic<quint64> m_firstFixResult{0};
    std::atomic<qint64> m_stateValue{0};
    std::atomic<bool> m_isExportSuccess{false};
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<FileModel>> m_repairedFiles;
    QList<std::shared_ptr<FileModel>> m_advanceRepairedFiles;
    QString m_sourcePath;
};
