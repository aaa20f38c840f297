#pragma once
// Shared set-up of the export sheet tests: a main window to present on, plenty of free space, the
// test clock (the finish pane's and the folder's half-second delays run on it), the opened
// folders and the analytics recorded, and small files written in code.
#include "TestSupport.h"

#include "Dispatch.h"
#include "DispatchClock.h"
#include "FileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"
#include "WindowController/ExportWindowController.h"

#include <QeDataAnalysis/VyGALogManager.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>

namespace ExportTest {

using namespace std::chrono_literals;

inline void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below root, hidden ones included, relative and sorted; folders end with '/'.
inline QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QDir(root).relativeFilePath(info.filePath()) + (info.isDir() && !info.isSymLink() ? "/" : "");
    }
    entries.sort();
    return entries;
}

inline std::shared_ptr<FileModel> fileModel(const QString& path)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setBytes(QFileInfo(path).size());
    return file;
}

inline std::shared_ptr<RepairedFileModel> repaired(const QString& source, const QStringList& outputs)
{
    auto model = std::make_shared<RepairedFileModel>();
    model->setFilePath(source);
    QList<std::shared_ptr<FileModel>> files;
    for (const QString& path : outputs)
        files.append(fileModel(path));
    model->setRepairedFiles(files);
    model->setFixResult(1); // the quick repair produced these
    return model;
}

inline QLabel* label(QWidget* sheet, const char* name)
{
    return sheet->findChild<QLabel*>(name);
}

class Fixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QWidget main;
    std::shared_ptr<ManualClock> clock;
    QList<QUrl> opened;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        main.resize(800, 600);
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setCurrentFunction(VideoRepair);
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
        Workspace::setOpenHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
        VyGALogManager::shared().clearRecordedEvents();
    }

    void TearDown() override
    {
        if (auto* sheet = qobject_cast<SheetWindowController*>(Utilities::currentSheet()))
            sheet->closeAction();
        TestSupport::flushEvents();
        ExportWindowController::setCopyItemForTesting({});
        FileManager::setWriteSeamForTesting({});
        Workspace::setOpenHandlerForTesting({});
        Utilities::setFreeSpaceSourceForTesting({});
        Utilities::setMainWindow(nullptr);
        Utilities::setCurrentSheet(nullptr);
        DispatchClock::setCurrent(nullptr);
    }

    QString exportRoot() const { return dir.filePath("chosen/" + Utilities::bundelName()); }

    ExportWindowController* newSheet()
    {
        auto* sheet = new ExportWindowController;
        sheet->setExportPath(dir.filePath("chosen"));
        return sheet;
    }

    // Runs the event loop until the copy has ended, then moves the clock over the half-second
    // before the finish pane.
    bool toFinishPane(ExportWindowController* sheet)
    {
        if (!TestSupport::waitUntil([&] { return sheet->isFinished(); }))
            return false;
        return TestSupport::waitUntil([&] {
            clock->advance(500ms);
            return sheet->showsFinishPane();
        });
    }

    // Labels of the recorded events of this category and action, in the order sent.
    static QList<QStringList> labelsOf(const QString& category, const QString& action)
    {
        QList<QStringList> found;
        const auto events = VyGALogManager::shared().recordedEvents();
        for (auto it = events.cbegin(); it != events.cend(); ++it) {
            if (it->category == category && it->action == action)
                found << it->labels.value_or(QStringList{it->label});
        }
        return found;
    }
};

} // namespace ExportTest
