// Walks the history page the way a user does and grabs the window at each step:
//   xvfb-run -a -s "-screen 0 1440x900x24" <build>/bin/RepairHistoryTryOut <folder for the grabs>
// The two repairs themselves are stood in for by records filed with small result files, as the
// repair engine files them. Exits non-zero when a step does not happen.
#include "CustomUI/Button/CheckBoxBtn.h"
#include "Manager/RepairFileManager.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Utilities.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuItemView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

void settle(int ms = 400)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool grab(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool ok = screen && screen->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "grabbed" : "could not grab", qPrintable(path));
    return ok;
}

std::shared_ptr<RepairedFileModel> file(const QTemporaryDir& dir, RepairFileType kind, const QString& name)
{
    const QString out = dir.filePath(QStringLiteral("repaired-") + name);
    QFile f(out);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(2048, 'x'));
    auto result = FileModel::create();
    result->setFilePath(out);
    result->setFileType(kind);
    result->setBytes(2048);
    auto record = RepairedFileModel::create();
    record->setFileType(kind);
    record->setFilePath(QStringLiteral("/home/user/Holiday/") + name);
    record->setFixResult(1);
    record->addRepairedFile(result);
    return record;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir dir;
    auto& records = RepairFileManager::defaultManager().repairedRecordModels();
    records.append(file(dir, VideoRepair, QStringLiteral("beach-sunset.mp4")));
    records.append(file(dir, PhotoRepair, QStringLiteral("family-portrait.jpg")));

    MainWindowControler controller;
    TitleBarlessWindow* window = controller.window();
    window->resize(1280, 800);
    window->move(40, 40);
    window->show();
    settle();
    auto* main = window->findChild<MainViewController*>();
    if (!main || !main->homeViewController())
        return 2;
    main->homeViewController()->navigationItemSelected(2);
    settle();
    auto* page = window->findChild<RepairRecordViewController*>();
    if (!page || page->displayItems().size() != 2)
        return 3;
    grab(out + QStringLiteral("/1-history.png"));

    page->filterButtonAction();
    settle();
    grab(out + QStringLiteral("/2-filter-menu.png"));
    page->filterMenuWindow()->itemViews().at(2)->onClick(RepairRecordFilterType::picture);
    settle();
    grab(out + QStringLiteral("/3-filtered-images.png"));
    if (page->displayItems().size() != 1)
        return 4;
    page->filterButtonAction();
    page->filterMenuWindow()->itemViews().at(0)->onClick(RepairRecordFilterType::all);
    settle();

    auto* cell = qobject_cast<RepairRecordCellView*>(page->tableView()->viewAtRow(0, QStringLiteral("main")));
    if (!cell)
        return 5;
    cell->checkBox()->click();
    settle();
    grab(out + QStringLiteral("/4-ticked.png"));
    page->saveAllButton()->click();
    settle();
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    if (!panel)
        return 6;
    grab(out + QStringLiteral("/5-folder-panel.png"));
    const QString target = dir.filePath(QStringLiteral("saved"));
    QDir().mkpath(target);
    panel->setDirectory(target);
    panel->selectFile(target);
    static_cast<QDialog*>(panel)->accept();
    settle(1500);
    grab(out + QStringLiteral("/6-export-sheet.png"));
    if (ExportWindowController* sheet = page->exportWindowController())
        sheet->closeSheetWindow();
    settle();

    cell = qobject_cast<RepairRecordCellView*>(page->tableView()->viewAtRow(1, QStringLiteral("main")));
    if (!cell)
        return 7;
    cell->deleteButton()->click();
    settle();
    grab(out + QStringLiteral("/7-one-deleted.png"));

    page->removeAllButton()->click();
    settle();
    auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    if (!alert)
        return 8;
    alert->noPromptCheckBox()->click();
    settle();
    grab(out + QStringLiteral("/8-delete-all-prompt.png"));
    alert->leftButtonAction();
    settle();
    grab(out + QStringLiteral("/9-empty.png"));
    page->goToRepairButton()->click();
    settle(600);
    grab(out + QStringLiteral("/10-repair-cards.png"));
    const bool ok = records.isEmpty() && QFile::exists(dir.filePath(QStringLiteral("repaired-beach-sunset.mp4")));
    std::printf("%s\n", ok ? "history try-out done" : "history try-out: records or files wrong");
    return ok ? 0 : 9;
}
