/*
 * Runs each page test between a clean start and an orderly end of state that outlives it: the
 * engine's lists and flags, the overrides in Utilities and the sheet in front. A test calls
 * makePage() for a tool, adds models with repaired(), which creates their files through output(),
 * and then calls reloadData() on the page itself. m_page is a raw pointer that the helpers use and
 * TearDown() deletes, so a test that deletes the page early has to set it to null. panel(), top()
 * and choose() work on whatever sheet is current at that moment.
 */
#pragma once
// Shared by the repaired-results page tests: a main window to present sheets on, the repair
// engine's lists emptied around every test, and repaired models whose outputs are small real
// files written in a temporary folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Dispatch.h"
#include "CustomUI/View/QuickLookView.h"
#include "CustomUI/View/TableView/TableCellView.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"
#include "WindowController/SheetWindowController.h"

namespace RepairedResultsTest {

// Returns a reference to the engine's own list, so clearing or appending here changes what the
// page will load. A kind other than the first three gives the audio list.
inline RepairedFileModelList& engineList(RepairFileType kind)
{
    auto& engine = RepairFileManager::defaultManager();
    switch (kind) {
    case VideoRepair: return engine.repairedVideoModels();
    case PhotoRepair: return engine.repairedImageModels();
    case DocumentRepair: return engine.repairedDocumentModels();
    default: return engine.repairedAudioModels();
    }
}

class Page : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (RepairFileType kind : {VideoRepair, PhotoRepair, DocumentRepair, AudioRepair})
            engineList(kind).clear();
        m_main = std::make_unique<QWidget>();
        m_main->resize(1200, 800);
        Utilities::setMainWindow(m_main.get());
        Utilities::setCurrentSheet(nullptr);
        Utilities::setIsEnhancing(false);
        // 1 << 40 bytes is 1 TiB. With this and the writable check below, the result of a test
        // does not depend on the disk or the rights of the machine it runs on.
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
        RepairedFileViewController::setWritableCheckForTesting([](const QString&) { return true; });
        VyGALogManager::shared().clearRecordedEvents();
    }

    void TearDown() override
    {
        // Each pass closes the sheet in front and lets its events run before looking again. The
        // limit of four ends the loop even if a sheet refuses to close.
        for (int i = 0; i < 4; ++i) {
            QWidget* top = Utilities::currentSheet();
            if (!top || top == m_main.get())
                break;
            if (auto* sheet = qobject_cast<SheetWindowController*>(top))
                sheet->closeAction();
            else if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
            TestSupport::flushEvents();
        }
        settlePreview();
        // The page goes before the main window it was made with as parent. The other way round,
        // the window would delete its child and leave m_page dangling.
        delete m_page;
        m_main.reset();
        TestSupport::flushEvents();
        // Decodes and probes still on the worker threads end before the next test (or the exit).
        DispatchQueue::global().sync([] {});
        // Workers may have posted answers to the main thread just before they ended. They are
        // delivered now and not in the middle of the next test.
        TestSupport::flushEvents();
        for (RepairFileType kind : {VideoRepair, PhotoRepair, DocumentRepair, AudioRepair})
            engineList(kind).clear();
        auto& engine = RepairFileManager::defaultManager();
        engine.setRepairingVideo(false);
        engine.setRepairingImage(false);
        engine.setRepairingDocumnet(false);
        engine.setRepairingAudio(false);
        // Empty functions take out the overrides from SetUp(). The language provider below is
        // cleared too, because a test may have set one.
        RepairedFileViewController::setWritableCheckForTesting({});
        Utilities::setFreeSpaceSourceForTesting({});
        Utilities::setMainWindow(nullptr);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setIsEnhancing(false);
        setPreferredLanguagesProvider({});
    }

    // A preview still decoding on its worker must answer before the page (or the process) ends.
    void settlePreview()
    {
        // The pane shows its first result on a later turn of the main queue: let it start first.
        TestSupport::flushEvents();
        // A test that deleted its page has left null here, and then there is nothing to wait for.
        if (!m_page || !m_page->previewView())
            return;
        QuickLookView* view = m_page->previewView();
        TestSupport::waitUntil([view] { return view->contentKind() != QuickLookView::ContentKind::Loading; });
        TestSupport::flushEvents();
    }

    // An earlier page is not deleted, so a test that needs a second one must delete the first.
    // Models added after this call appear once the test calls reloadData().
    RepairedFileViewController* makePage(RepairFileType kind)
    {
        Utilities::setCurrentFunction(kind);
        m_page = new RepairedFileViewController(m_main.get());
        m_page->setFileType(kind);
        m_page->view();
        m_page->setGeometry(0, 0, 1200, 780);
        m_main->show();
        m_page->show();
        TestSupport::flushEvents();
        return m_page;
    }

    // A small output file of a kind (its bytes only need to exist, unless the test writes them).
    std::shared_ptr<FileModel> output(const QString& name, RepairFileType kind, const QByteArray& bytes = "repaired")
    {
        const QString path = m_dir.filePath(name);
        // A file that a test has already written is left alone, and "bytes" is then ignored.
        if (!QFileInfo::exists(path)) {
            QFile file(path);
            // The ASSERT macros return without a value and so can't be used in a function that
            // returns one.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        auto file = FileModel::create();
        file->setFilePath(path);
        file->setFileType(kind);
        // The QFile above closed at the end of its block, so the size on disk is complete, 8 for
        // the default text.
        file->setBytes(QFileInfo(path).size());
        file->setCurrentFileType(QFileInfo(path).suffix().toUpper());
        return file;
    }

    // A repaired model in the engine's list of its kind; n outputs named after the source.
    std::shared_ptr<RepairedFileModel> repaired(RepairFileType kind, const QString& name, quint64 fixResult,
                                                int outputs = 1, bool list = true)
    {
        auto model = RepairedFileModel::create();
        model->setFileType(kind);
        // Only the path is set. The source file itself does not exist unless the test writes it.
        model->setFilePath(m_dir.filePath(name));
        model->setFixResult(fixResult);
        model->setFirstFixResult(fixResult);
        const QFileInfo info(name);
        // "six.jpg" with 6 outputs gives six-0.jpg to six-5.jpg. With 0 the model has no result
        // files.
        for (int i = 0; i < outputs; ++i)
            model->addRepairedFile(output(QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(i).arg(info.suffix()), kind));
        // With list set to false, the engine does not know the model and the caller must keep the
        // returned pointer.
        if (list)
            engineList(kind).append(model);
        return model;
    }

    std::shared_ptr<RepairedFileViewModel> row(int index) const { return m_page->repairedViewModels().at(index); }

    QStringList rowNames() const
    {
        QStringList names;
        for (const auto& vm : m_page->repairedViewModels())
            names << QFileInfo(vm->filePath()).fileName();
        return names;
    }

    TableCellView* cell(int index) const
    {
        return qobject_cast<TableCellView*>(m_page->tableView()->viewAtRow(index, QStringLiteral("main")));
    }

    // Null when no sheet is open or the one in front is not a file dialog.
    QFileDialog* panel() const { return qobject_cast<QFileDialog*>(Utilities::currentSheet()); }

    void choose(const QString& folder)
    {
        QFileDialog* dialog = panel();
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder);
        dialog->selectFile(folder);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
        TestSupport::flushEvents();
    }

    template <class T>
    T* top() const
    {
        return qobject_cast<T*>(Utilities::currentSheet());
    }

    // The folder and its files are removed when the fixture is destroyed, after TearDown() has
    // ended the page and the workers that may read them.
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_main;
    RepairedFileViewController* m_page = nullptr;
};

} // namespace RepairedResultsTest
