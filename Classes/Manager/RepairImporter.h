#pragma once
// The repair engine's import into its lists: the open panels, the imports of the repair and
// enhancement pages, and the removals. Owned by RepairFileManager, which forwards the engine's public names
// here and documents each of them.
//
// Threads: imports on any thread (a file is read before, outside every lock; the duplicate check
// and the insertion are one step under the engine's mutex); open panels and removals on the main
// thread, or removals queued on the repair queue.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "Model/RepairFileType.h"

class FileModel;
class FileViewModel;
class RepairFileManager;

class RepairImporter
{
public:
    using OpenPanelHandler = std::function<void(qint64 response, const QStringList& paths)>;

    explicit RepairImporter(RepairFileManager& engine);
    RepairImporter(const RepairImporter&) = delete;
    RepairImporter& operator=(const RepairImporter&) = delete;

    using ImportPanelHandler = std::function<void(const QStringList& accepted, const QStringList& refused)>;

    void openPanel(bool multiple, OpenPanelHandler handler);
    void openImportPanel(ImportPanelHandler handler);
    static QStringList openPanelAllowedFileTypes(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType);
    // The panel's filter: the tool's kind by name ("Videos", "Photos", "Audio", "Documents") over
    // openPanelAllowedFileTypes in any letter case.
    static QString openPanelNameFilter(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType);

    // Whether this process may open the file for reading, judged by its rights with the effective
    // user (opening to find out would block on a pipe). Every import refuses a file it may not
    // read: the services could not read it either.
    static bool mayRead(const QString& path);

    // The current tool's import; tools other than the four repair kinds import nothing.
    std::shared_ptr<FileModel> importFile(const QString& path, bool append);
    std::shared_ptr<FileModel> importRepairFile(const QString& path, bool append, RepairFileType kind);
    std::shared_ptr<FileModel> importEnhanceFile(const QString& path, bool append);
    std::shared_ptr<FileModel> importEnhanceImageFile(const QString& path, bool append);
    std::shared_ptr<FileModel> importEnhanceVideoFile(const QString& path, bool append);

    void removeAll();
    void removeOfType(RepairFileType type);
    void removeRepairFile(qsizetype index);
    void removeFileViewModel(const std::shared_ptr<FileViewModel>& viewModel);

private:
    void openSplitPanel(bool multiple, ImportPanelHandler handler);
    // Lists an enhancement import (no view model) and tells the kind's delegate.
    void listEnhanceImport(const std::shared_ptr<FileModel>& model, bool append, RepairFileType kind);

    RepairFileManager& m_engine;
};
