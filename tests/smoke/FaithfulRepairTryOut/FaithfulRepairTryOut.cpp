// One damaged file through its repair page as a new user meets it, with the real services:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/FaithfulRepairTryOut <grabs folder> <name>
//       <video|photo|audio> <damaged file> [--sample <file>] [--saved <folder>] [--lock-after-listing]
// The page's Add button opens the dialog and the file's path is typed there; a file the import
// refuses ends with the failure sheet grabbed and read out. A listed file is repaired with the
// card's Repair; when that fails and a sample was given, the card's Advanced Repair takes it
// through the sample sheet's own dialog. The card is grabbed and read out, then the health
// report (after a failed quick repair too); a success is saved with the card's Save into the folder picked in the dialog and the
// saved file's path printed ("saved: <path>"), for the caller to measure. With
// --lock-after-listing the file is swapped for one nobody may read once it is listed, as when a
// disk is unmounted or a file's rights change after it was added. Grabs are named
// <name>-<step>.png. Exits non-zero when a step does not happen.
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "PrivateHome.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/ExportWindowController.h"

#include "CustomUI/Button/ImgGradientTextButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using namespace TryOut;

// The visible texts inside a widget, read top to bottom and left to right, as a user reads them.
QString visibleTexts(QWidget* root)
{
    struct Text
    {
        QPoint at;
        QString text;
    };
    QList<Text> texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text().isEmpty() ? QString() : QStringLiteral("[%1]").arg(button->text());
        text = text.simplified();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('<')))
            texts << Text{w->mapTo(root, QPoint(0, 0)), text};
    }
    std::stable_sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) {
        return a.at.y() / 8 != b.at.y() / 8 ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList out;
    for (const Text& t : texts)
        out << t.text;
    return out.join(QStringLiteral(" | "));
}

void grabWidget(QWidget* widget, const QString& name)
{
    waitFor([] { return false; }, 300);
    const QString path = outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = widget && widget->grab().save(path);
    std::printf("%s %s\n", ok ? "grabbed" : "could not grab", qPrintable(path));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc < 5)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    const QStringList args = QApplication::arguments();
    outputFolder() = args.at(1);
    QDir().mkpath(outputFolder());
    const QString name = args.at(2);
    const RepairFileType kind = args.at(3) == QLatin1String("photo") ? PhotoRepair
                                : args.at(3) == QLatin1String("audio") ? AudioRepair
                                                                        : VideoRepair;
    const QString damaged = args.at(4);
    QString sample;
    QString saved = home.filePath(QStringLiteral("Saved"));
    bool lockAfterListing = false;
    for (int i = 5; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sample") && i + 1 < args.size())
            sample = args.at(++i);
        else if (args.at(i) == QLatin1String("--saved") && i + 1 < args.size())
            saved = args.at(++i);
        else if (args.at(i) == QLatin1String("--lock-after-listing"))
            lockAfterListing = true;
    }
    const auto grabStep = [&](const char* step) { grabScreen(name + QLatin1Char('-') + QLatin1String(step)); };

    NavigationItemView::setCurrentFunction(kind);
    Utilities::setVideoPageType(0);
    Utilities::setImagePageType(0);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Repair"));
    window.move(0, 0);
    window.resize(1100, 720);
    auto* page = new AddFileViewController;
    page->setFileType(kind);
    window.setCentralWidget(page->view());
    Utilities::setMainWindow(&window);
    Utilities::setCurrentSheet(&window);
    if (!showWindow(&window))
        return fail("the repair page shows");

    // Add: the page's button opens the dialog, the path is typed there.
    click(page->addButton());
    if (!pickInDialog(damaged, name + QStringLiteral("-0-open-dialog")))
        return fail("the file is picked in the open dialog");
    FileCollectionViewController* list = nullptr;
    const bool ended = waitFor(
        [&] {
            list = page->collectionViewController();
            return shown<ImportFailDetailWindowController>() || (list && list->isVisible() && list->cardAt(0));
        },
        60000);
    if (!ended)
        return fail("the import ends");
    if (auto* refused = shown<ImportFailDetailWindowController>()) {
        grabStep("1-import-refused");
        grabWidget(refused->window(), name + QStringLiteral("-1-import-refused-sheet"));
        std::printf("import refused: %s\n", qPrintable(visibleTexts(refused->window())));
        std::printf("listed files: %lld\n", static_cast<long long>(page->fileCount()));
        click(refused->okBtn());
        waitFor([] { return shown<ImportFailDetailWindowController>() == nullptr; }, 5000);
        RepairFileManager::defaultManager().killAllServer();
        std::printf("try-out passed\n");
        return 0;
    }
    grabStep("1-listed");
    RepairFileCollectionViewItem* card = list->cardAt(0);
    const auto file = list->fileModels().snapshot().value(0);
    if (!file)
        return fail("the file is listed");

    if (lockAfterListing) {
        if (!QFile::remove(damaged) || !QFile::link(QStringLiteral("/proc/sys/vm/drop_caches"), damaged))
            return fail("the listed file is swapped for one nobody may read");
        step(QStringLiteral("the listed file now cannot be read"));
    }

    const auto quickEnded = [&] { return file->displayStatus() >= 5 && !list->repairingFile() && !list->hasActiveRepairProgressPresentation(); };
    click(card->findChild<QWidget*>(QStringLiteral("repairBtn")));
    if (!waitFor(quickEnded, 240000))
        return fail("the quick repair ends");
    grabStep("2-quick-repair");
    std::printf("card after the quick repair: %s\n", qPrintable(visibleTexts(card)));
    closeAlerts();

    QWidget* reportButton = card->findChild<QWidget*>(QStringLiteral("aiReportBtn"));
    // Opens the report at the card, grabs and reads it out, and closes it again.
    const auto readReport = [&](const char* step) {
        if (!reportButton || !reportButton->isVisible()) {
            std::printf("report: the card offers none\n");
            return true;
        }
        click(reportButton);
        if (!waitFor([&] { return list->healthReportWindowController() && list->healthReportWindowController()->isVisible(); }, 5000))
            return false;
        grabStep(step);
        QWidget* panel = list->healthReportWindowController()->window();
        grabWidget(panel, name + QLatin1Char('-') + QLatin1String(step) + QStringLiteral("-panel"));
        std::printf("report: %s\n", qPrintable(visibleTexts(panel)));
        click(reportButton);
        return waitFor([&] { return list->healthReportWindowController() == nullptr; }, 5000);
    };
    if (file->status() == 7 && !readReport("2b-report-after-quick-failure"))
        return fail("AI Report opens and closes the report of the failed repair");

    if (file->status() == 7 && !sample.isEmpty()) {
        QWidget* advanced = card->findChild<QWidget*>(QStringLiteral("proRepairBtn"));
        if (!advanced || !advanced->isVisible())
            return fail("the card offers Advanced Repair");
        click(advanced);
        if (!waitFor([] { return shown<AdvancedFixWindowController>() != nullptr; }, 5000))
            return fail("the sample sheet opens");
        AdvancedFixWindowController* sheet = shown<AdvancedFixWindowController>();
        click(sheet->browerBtn());
        if (!pickInDialog(sample, name + QStringLiteral("-3-sample-dialog")) || sheet->refFilePath() != sample)
            return fail("the sample is picked in the dialog");
        grabStep("3-sample-sheet");
        click(sheet->startBtn());
        if (!waitFor([&] { return file->displayStatus() >= 6 && !list->hasActiveRepairProgressPresentation(); }, 240000))
            return fail("the advanced repair ends");
        grabStep("4-advanced-repair");
        std::printf("card after the advanced repair: %s\n", qPrintable(visibleTexts(card)));
        closeAlerts();
    }
    grabWidget(card, name + QStringLiteral("-5-card"));
    const bool succeeded = file->status() == 5 || file->status() == 6;
    std::printf("status: %llu, failure code: %lld\n", static_cast<unsigned long long>(file->status()),
                static_cast<long long>(file->repairFailureCode()));

    if (!readReport("6-report"))
        return fail("AI Report opens and closes the report");

    if (succeeded) {
        QDir().mkpath(saved);
        const QStringList before = filesIn(saved);
        click(card->findChild<QWidget*>(QStringLiteral("saveBtn")));
        if (!pickInDialog(saved, name + QStringLiteral("-7-save-dialog")))
            return fail("Save asks for a folder");
        QStringList added;
        const auto written = [&] {
            added = filesIn(saved);
            added.removeIf([&](const QString& f) { return before.contains(f) || QFileInfo(f).fileName().startsWith(QLatin1Char('.')); });
            return !added.isEmpty();
        };
        if (!waitFor(written, 60000))
            return fail("the repaired file is in the chosen folder");
        // The copy is named once complete; the sheet's finish pane follows on the next turn.
        waitFor([] { return shown<ExportWindowController>() == nullptr; }, 1500);
        grabStep("8-saved");
        for (const QString& f : added)
            std::printf("saved: %s\n", qPrintable(f));
        if (auto* exportSheet = shown<ExportWindowController>())
            exportSheet->close();
        QApplication::processEvents();
    }
    // What the repairs left in the application's own folders (its logs aside): a success's result
    // only, nothing of a failure.
    QStringList left = filesIn(home.filePath(QStringLiteral("private")));
    left.removeIf([](const QString& f) { return f.contains(QLatin1String("/Logs/")) || f.endsWith(QLatin1String(".log")); });
    std::printf("left in the application's folders: %s\n", left.isEmpty() ? "nothing" : qPrintable(left.join(QStringLiteral(", "))));
    RepairFileManager::defaultManager().killAllServer();
    std::printf("try-out passed\n");
    return 0;
}
