#pragma once
// The export sheet, in its repaired-files form: copies each repaired model's result files into
// "<chosen folder>/<bundle name>" under "<name>_Repaired" names, never replacing a file or folder
// (a taken name gets the next counter), and marks a model exported when every one of its results
// was saved. The copy runs on a global queue; the sheet shows its progress and the count saved.
// The enhancement and preview forms of the sheet are not here. Main thread, except the copy.
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

#include "WindowController/SheetWindowController.h"

class FileModel;
class QLabel;
class RepairedFileModel;
class VyTButton;

class ExportWindowController : public SheetWindowController
{
    Q_OBJECT

public:
    ExportWindowController();
    ~ExportWindowController() override;

    void setRepairedFileModels(const QList<std::shared_ptr<RepairedFileModel>>& models) { m_repairedFileModels = models; }
    QList<std::shared_ptr<RepairedFileModel>> repairedFileModels() const { return m_repairedFileModels; }
    // Stores "<path>/<bundle name>", made when missing.
    void setExportPath(const QString& path);
    QString exportPath() const { return m_exportPath; }
    // Starts the copy of repairedFileModels and presents the sheet; with too little room on the
    // volume an alert says so and nothing is copied.
    void beginSheetCompletionHandler();
    using SheetWindowController::beginSheetCompletionHandler;

    struct Result
    {
        int succeedCount = 0;
        int failedCount = 0;
        QStringList savedPaths;
    };
    // The copy itself, on the caller's thread; stop is read between files.
    static Result exportRepairedModels(const QList<std::shared_ptr<RepairedFileModel>>& models, const QString& exportPath,
                                       const std::atomic<bool>& stop);
    // "<base>_Repaired.<ext>", then "<base>_Repaired_1.<ext>", ...; k > 0 numbers one of several.
    static QString destinationFor(const QString& folder, const QString& base, const QString& ext, int k, bool folderCopy);

    QLabel* finishLabel() const { return m_finishLabel; }
    bool isFinished() const { return m_finished; }

private:
    void finish(const Result& result);

    QList<std::shared_ptr<RepairedFileModel>> m_repairedFileModels;
    QString m_exportPath;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_finished = false;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_finishLabel = nullptr;
    VyTButton* m_stopBtn = nullptr;
    VyTButton* m_openFolderBtn = nullptr;
    VyTButton* m_finishOkBtn = nullptr;
};
