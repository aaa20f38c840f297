// The preview window and image expansion as a new user meets them, with the real repair services,
// under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/PreviewTryOut <grabs for the preview> <grabs for expansion>
// 1. A cut clip, a cut photo, a cut DOCX, a PDF with a wrong cross-reference offset, a cut WAV and a
//    ZIP of documents are each added to their list, repaired with Repair All and previewed from
//    their card's Preview. The ZIP's preview saves its repaired files into a folder typed in the
//    folder dialog; closing each preview leaves nothing playing and no previewed file open. The
//    archive's three repaired files are then previewed as one file's outputs: clicks on the strip's
//    check boxes leave two ticked, and Save writes those two only.
// 2. A cut photo named in lower case is repaired; its preview's AI Expand opens the expansion page,
//    whose guide is read and closed; a prompt is typed and Start is pressed with the shipped
//    settings (a service that names no server): the failure notice shows and nothing is sent. Then
//    the bundle's test host is pointed at the standalone fake expansion service and the test switch
//    is turned on; Start shows the busy overlay, then Before/After with the rating panel; Export
//    saves the result into a typed folder and Back returns to the list.
// Clicks and keys go to the widgets as a user's would; each step is grabbed from the screen. Exits
// non-zero when a step does not happen.
#include "Bundle.h"
#include "CustomUI/Text/MultiLinkTextField.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "NotificationCenter.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "URLSession.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIExpandViewController/AIExpandResultPanel.h"
#include "ViewController/AIExpandViewController/AIExpandStartButton.h"
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/KBCollectionView.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ZipPreviewViewController.h"
#include "WindowController/AIExpandPhotoTipWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

#include <QeAccountKit/QeAcountCenter.h>
#include <ZoDuzeDod/Helper.h>
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

using namespace TryOut;

// A reference, not a copy: assigning to it in main changes what TryOut::outputFolder() returns
// everywhere, which is how the second half's grabs get a folder of their own.
QString& out = TryOut::outputFolder();

// Linux only: each entry of /proc/self/fd is a link to what the descriptor has open, and the
// targets are collected for tryPreviews to search for the previewed paths. QDir::System is asked
// for too, because descriptors may also lead to sockets, pipes and devices, which QDir::Files
// alone leaves out.
QStringList openFiles()
{
    QStringList files;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        files << fd.symLinkTarget();
    return files;
}

// ---- damaged inputs -------------------------------------------------------------------------

bool clipIndexInFrontCut(const QString& path)
{
    // The clip is first written whole, then read back, cut and written over the same path. The
    // index is asked for in front so that it comes before the point of the cut and the loss falls
    // on what follows it.
    RealFixtures::ClipSpec params;
    params.seconds = 3;
    params.width = 320;
    params.height = 240;
    params.indexFirst = true;
    return RealFixtures::writeClip(path, params) && RealFixtures::writeAll(path, RealFixtures::cutAt(RealFixtures::readAll(path), 0.7));
}

bool cutJpeg(const QString& path)
{
    return RealFixtures::writeJpeg(path, 800, 600) && RealFixtures::writeAll(path, RealFixtures::cutAt(RealFixtures::readAll(path), 0.6));
}

// In a ZIP package the central directory follows all the entries, so keeping only the bytes before
// it leaves each entry's own header and data whole and takes away the table that lists them. An
// offset of zero or less counts as not found and makes the function fail rather than write an
// empty file.
bool cutDocx(const QString& path)
{
    if (!RealFixtures::writeZip(path, RealFixtures::packageEntries))
        return false;
    const QByteArray bytes = RealFixtures::readAll(path);
    const std::int64_t cd = RealFixtures::centralDirectoryOffset(bytes);
    return cd > 0 && RealFixtures::writeAll(path, bytes.left(qsizetype(cd)));
}

bool badPdf(const QString& path)
{
    return RealFixtures::writeAll(path, RealFixtures::makePdf(true));
}

// 16-bit mono PCM at 8 kHz, a 440 Hz tone of 3 s; cut mid-sample with the header naming the whole.
bool cutWav(const QString& path)
{
    // The numbers: 8000 samples a second for 3 s is 24000 samples, or 48000 bytes at two bytes
    // each. With the 44 bytes of header the whole file has 48044 bytes.
    constexpr int rate = 8000;
    QByteArray samples;
    for (int i = 0; i < rate * 3; ++i) {
        // The peak of 8000 stays well inside the 16-bit range, so the cast never overflows. The
        // low byte is appended first, as WAV wants it.
        const auto v = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    // These helpers fix the byte order whatever the machine's own is; a plain copy of the integer
    // would be right on little-endian machines only.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray wav("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header make 36, and the samples come on top, here 48036.
    wav += le32(quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    // In order: the format chunk's length, PCM, one channel, samples per second, bytes per second
    // (16000), bytes per sample frame and bits per sample. A change of rate, width or channels has
    // to be carried through all of these and through the sample loop.
    wav += le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data";
    wav += le32(quint32(samples.size()));
    wav += samples;
    // 48044 * 7 / 10 + 1 is 33631 bytes. Less the 44 of the header that leaves 33587, an odd
    // number: 16793 whole samples and half of one. Both size fields still name the full length.
    return RealFixtures::writeAll(path, wav.left(wav.size() * 7 / 10 + 1));
}

// An archive of two documents and a note, its central directory cut off.
bool cutZip(const QString& path)
{
    // tryTickingTwo insists on exactly three repaired files from this archive, so an entry added
    // or dropped here must be matched there. The texts differ from one another, which lets that
    // step tell by content which outputs were saved.
    QMap<QString, QByteArray> entries;
    entries.insert(QStringLiteral("Trip/plan.txt"), QByteArray("Day 1: the coast.\nDay 2: the hills.\n").repeated(40));
    entries.insert(QStringLiteral("Trip/budget.csv"), QByteArray("item,cost\nferry,40\nhotel,210\n").repeated(40));
    entries.insert(QStringLiteral("Trip/notes.txt"), QByteArray("Bring the charger.\n").repeated(60));
    if (!RealFixtures::writeZip(path, entries))
        return false;
    const QByteArray bytes = RealFixtures::readAll(path);
    const std::int64_t cd = RealFixtures::centralDirectoryOffset(bytes);
    return cd > 0 && RealFixtures::writeAll(path, bytes.left(qsizetype(cd)));
}

// Hands out the manager's own list by reference, so the page, the import and the search in
// ListWindow::repair all work on the same one. Any kind without a case of its own gets the audio
// list.
FileViewModelList& listOf(RepairFileType kind)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    switch (kind) {
    case VideoRepair: return engine.fileRepairVideoModels();
    case PhotoRepair: return engine.fileRepairImageModels();
    case DocumentRepair: return engine.fileRepairDocumentModels();
    default: return engine.fileRepairAudioModels();
    }
}

// One row of the table in tryPreviews: the kind picks the list page, the name becomes the file's
// name in the try-out's folder, make writes the damaged file at the path it is given and returns
// false when it cannot, and grab is the prefix of that row's screen grabs.
struct Input {
    RepairFileType kind;
    const char* name;
    bool (*make)(const QString&);
    const char* grab;
};

// ---- the list page --------------------------------------------------------------------------

class ListWindow {
public:
    // Puts a list page in a window and connects it to the manager: the page shows the manager's
    // list for this kind and its delegate is set as the one for that kind. The window is also
    // registered as main window and current sheet, replacing the one of an earlier ListWindow, so
    // the object has to stay alive while sheets and previews are open over it.
    explicit ListWindow(RepairFileType kind) : m_kind(kind)
    {
        RepairFileManager& engine = RepairFileManager::defaultManager();
        NavigationItemView::setCurrentFunction(kind);
        m_window.setWindowTitle(QStringLiteral("Mendquill"));
        m_window.resize(1200, 800);
        m_page = new FileCollectionViewController(kind, &m_window);
        m_window.setCentralWidget(m_page);
        m_page->setFileModels(listOf(kind));
        engine.setDelegateOf(kind, m_page->repairDelegate());
        Utilities::setMainWindow(&m_window);
        Utilities::setCurrentSheet(&m_window);
        m_window.show();
        waitFor([&] { return m_window.isVisible(); }, 2000);
    }
    FileCollectionViewController* page() const { return m_page; }

    // Adds the file, runs Repair All and waits for its end; the card's file, or null.
    std::shared_ptr<FileViewModel> repair(const QString& path)
    {
        RepairFileManager& engine = RepairFileManager::defaultManager();
        if (!engine.importFile(path, true))
            return nullptr;
        // This only gives the page time to show a card; whether the file was really listed is
        // decided by the search below.
        waitFor([&] { return m_page->cardAt(0) != nullptr; }, 5000);
        std::shared_ptr<FileViewModel> file;
        // The file is found by its path and not by its place, because the list belongs to the
        // manager and not to this window: documents are tried three times and photos twice, so
        // earlier files may still be in it.
        for (const auto& candidate : listOf(m_kind).snapshot()) {
            if (candidate->filePath() == path)
                file = candidate;
        }
        if (!file)
            return nullptr;
        click(m_page->repairAllButton());
        // 5 is a repaired file and 7 a failed one. The page must also have no file under repair,
        // so that a status set early is not taken for the end. The outcome of the wait is not
        // returned: after three minutes the file comes back as it stands, and callers have to look
        // at displayStatus() themselves.
        waitFor([&] { return (file->displayStatus() == 5 || file->displayStatus() == 7) && !m_page->repairingFile(); }, 180000);
        // Gives a closing alert up to three seconds to appear, so that the caller's grab can show
        // it and closeAlerts() finds it. That none comes is no error.
        waitFor([] { return shown<AlertWindowController>() != nullptr; }, 3000);
        return file;
    }

    // Walks the cards until cardAt() gives null, which marks the end, and compares the model
    // pointers, so two files of the same name are not confused. Null means that the file has no
    // card on this page.
    RepairFileCollectionViewItem* card(const std::shared_ptr<FileViewModel>& file) const
    {
        for (qsizetype i = 0; RepairFileCollectionViewItem* c = m_page->cardAt(i); ++i) {
            if (c->viewModel() == file)
                return c;
        }
        return nullptr;
    }

private:
    RepairFileType m_kind;
    QMainWindow m_window;
    FileCollectionViewController* m_page = nullptr;
};

// Goes through the card's own Preview button, found by its object name; renaming that widget would
// make this return null. Null also stands for a missing card, a hidden button or a window that
// does not appear within five seconds, so callers need only one check.
FilePreviewWindowController* openPreview(ListWindow& list, const std::shared_ptr<FileViewModel>& file)
{
    RepairFileCollectionViewItem* card = list.card(file);
    QWidget* button = card ? card->findChild<QWidget*>(QStringLiteral("previewBtn")) : nullptr;
    if (!button || !button->isVisible())
        return nullptr;
    click(button);
    waitFor([] { return shown<FilePreviewWindowController>() != nullptr; }, 5000);
    return shown<FilePreviewWindowController>();
}

// ---- 1. the preview window --------------------------------------------------------------------

// The archive's repaired files, kept for the step that ticks outputs by hand.
QList<std::shared_ptr<FileModel>> archiveOutputs;

// Each input gets a ListWindow of its own, which goes away at the end of its pass. A step that
// does not happen ends the run through fail(), while a file that was not repaired is only counted
// and the next one tried. On the way the archive's pass fills archiveOutputs, which tryTickingTwo
// needs.
int tryPreviews(const QString& folder)
{
    const Input inputs[] = {
        {VideoRepair, "Holiday clip.mp4", clipIndexInFrontCut, "1-video"},
        {PhotoRepair, "Beach.jpg", cutJpeg, "2-photo"},
        {DocumentRepair, "Report.pdf", badPdf, "3-pdf"},
        {DocumentRepair, "Letter.docx", cutDocx, "4-docx"},
        {AudioRepair, "Song.wav", cutWav, "5-wav"},
        {DocumentRepair, "Trip documents.zip", cutZip, "6-zip"},
    };
    int failures = 0;
    for (const Input& input : inputs) {
        std::printf("%s\n", input.name);
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(input.name);
        if (!input.make(path))
            return fail("the damaged file is made");
        ListWindow list(input.kind);
        const auto file = list.repair(path);
        if (!file)
            return fail("the file is listed");
        grabScreen(QStringLiteral("%1-a-repaired").arg(QString::fromLatin1(input.grab)));
        closeAlerts();
        step(QStringLiteral("quick repair: status %1").arg(file->displayStatus()));
        // Anything but 5 lands here, a repair that ran out of time as well as one that failed.
        if (file->displayStatus() != 5) {
            ++failures;
            step(QStringLiteral("not repaired: no preview to try"));
            continue;
        }
        FilePreviewWindowController* preview = openPreview(list, file);
        if (!preview)
            return fail("Preview opens the preview window");
        PreviewCollectionViewController* content = preview->collectionViewController();
        // The paths are noted while the preview is open, since its content is gone by the time
        // they are compared with the open files.
        const QStringList previewed = [&] {
            QStringList paths;
            for (const auto& item : content->dataSources())
                paths << item->filePath();
            return paths;
        }();
        step(QStringLiteral("strip: %1 item(s); %2; %3").arg(content->dataSources().size()).arg(content->saveBtn()->text(),
                                                                                            content->fileInfoText()->text()));
        if (input.kind == VideoRepair) {
            // No play call is made for a video: playback has to start by itself once the preview
            // is open. The result is printed for the reader of the log and does not decide whether
            // the run passes.
            waitFor([&] {
                return content->videoViewController() && content->videoViewController()->player()
                       && content->videoViewController()->player()->playbackState() == QMediaPlayer::PlayingState;
            }, 10000);
            // A condition that never holds makes waitFor() use up its whole time, so this is a
            // plain pause, here of 1.2 s to let some of the clip play before the grab. The same
            // form is used for the other pauses.
            waitFor([] { return false; }, 1200);
            step(QStringLiteral("video playing: %1").arg(content->videoViewController() && content->videoViewController()->player()
                                                             && content->videoViewController()->player()->playbackState() == QMediaPlayer::PlayingState));
        } else if (input.kind == AudioRepair) {
            // Playback is started by a direct call here, unlike the video, and is likewise only
            // reported.
            if (content->audioPreViewController())
                content->audioPreViewController()->play();
            waitFor([] { return false; }, 800);
            step(QStringLiteral("audio playing: %1").arg(content->audioPreViewController() && content->audioPreViewController()->audioPlayer()
                                                             && content->audioPreViewController()->audioPlayer()->playbackState() == QMediaPlayer::PlayingState));
        } else {
            waitFor([] { return false; }, 1500); // the preview view decodes off the main thread
        }
        step(QStringLiteral("tip shown: %1").arg(content->proRepairTipView()->isVisible()));
        grabScreen(QStringLiteral("%1-b-preview").arg(QString::fromLatin1(input.grab)));

        // Only a preview with an archive view takes this branch, so the saving below is tried for
        // the ZIP alone.
        if (content->zipViewController()) {
            step(QStringLiteral("archive listing: %1 repaired file(s)").arg(content->zipViewController()->files().size()));
            // Copying the list keeps shared pointers to the file models, so they stay valid after
            // this preview and its window are gone.
            archiveOutputs = content->zipViewController()->files();
            const QString saveTo = folder + QStringLiteral("/Saved documents");
            // The folder has to exist before its path is typed into the dialog as the one to pick.
            QDir().mkpath(saveTo);
            click(content->saveBtn());
            if (!pickInDialog(saveTo))
                return fail("Save's folder dialog takes the folder");
            if (!waitFor([] { return shown<ExportWindowController>() != nullptr; }, 5000))
                return fail("Save opens the export sheet");
            ExportWindowController* exporter = shown<ExportWindowController>();
            // Waits for the end of the export and for the finish pane, so that the grab shows the
            // final state. A timeout is not caught here; what counts is the search of the folder
            // below, which fails the step when nothing was written.
            waitFor([&] { return exporter->isFinished() && exporter->showsFinishPane(); }, 30000);
            grabScreen(QStringLiteral("%1-c-saved").arg(QString::fromLatin1(input.grab)));
            QStringList saved;
            for (QDirIterator it(saveTo, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                saved << QDir(saveTo).relativeFilePath(it.next());
            step(QStringLiteral("saved %1, failed %2: %3").arg(exporter->succeedCount()).arg(exporter->failedCount()).arg(saved.join(", ")));
            if (saved.isEmpty())
                return fail("Save writes the repaired files");
            // The export sheet is dismissed first and given time to go, so that the click on Close
            // that follows reaches the preview and not a window with a sheet still over it.
            exporter->reject();
            waitFor([] { return shown<ExportWindowController>() == nullptr; }, 3000);
        }

        // The guard turns null only when the object is destroyed, so the wait below proves that
        // closing really deletes the content and does not just hide it. From the click on, content
        // itself must not be used again.
        QPointer<PreviewCollectionViewController> guard(content);
        click(content->closeBtn());
        if (!waitFor([&] { return guard.isNull(); }, 3000))
            return fail("Close closes the preview");
        waitFor([] { return false; }, 300);
        // The list is taken after a short pause, which leaves time for files to be released. Paths
        // are compared whole, so other files the process holds open do not matter.
        const QStringList open = openFiles();
        for (const QString& shownPath : previewed) {
            if (open.contains(shownPath))
                return fail("closing lets go of the previewed files");
        }
        step(QStringLiteral("closed: no previewed file open"));
        grabScreen(QStringLiteral("%1-d-closed").arg(QString::fromLatin1(input.grab)));
    }
    std::printf("previews tried (%d not repaired)\n", failures);
    return 0;
}

// ---- 1b. ticking outputs by hand ---------------------------------------------------------------

// Our repair services give several outputs only for an archive, whose strip holds the archive
// alone; so the archive's three repaired files are shown here as the outputs of one repaired file.
// The first output starts ticked; a click on its box unticks it and clicks on the other two tick
// them, and Save writes those two only.
int tryTickingTwo(const QString& folder)
{
    std::printf("three outputs, two ticked by hand\n");
    // Relies on tryPreviews having run first and on the archive having been repaired; otherwise
    // the list is empty and the step ends here.
    if (archiveOutputs.size() != 3)
        return fail("the archive gave three repaired files");
    for (const auto& output : std::as_const(archiveOutputs))
        step(QStringLiteral("output %1 (%2 bytes)").arg(QFileInfo(output->filePath()).fileName()).arg(QFileInfo(output->filePath()).size()));
    // The list itself is not used further, but its constructor shows a window and registers it as
    // the main window and current sheet, which gives the preview something to open over.
    ListWindow list(DocumentRepair);
    const QString sourcePath = folder + QStringLiteral("/Trip notes.txt");
    if (!RealFixtures::writeAll(sourcePath, "Trip notes\n"))
        return fail("the source file is made");
    auto sourceModel = FileModel::create(sourcePath, DocumentRepair);
    auto result = RepairedFileModel::create();
    result->setFileType(DocumentRepair);
    result->setFilePath(sourcePath);
    result->setSourcePath(sourcePath);
    // This is what makes the strip show three items: one repaired file whose outputs are the
    // archive's three, in place of the single archive of the pass before.
    result->setRepairedFiles(archiveOutputs);
    result->setFixResult(1);
    auto viewModel = FileViewModel::create(sourceModel); // holds its models weakly: kept here
    viewModel->setRepairedModel(result);
    // Not deleted here: the click on Close at the end has to take the preview down, and the guard
    // there checks that its content is gone.
    auto* preview = new FilePreviewWindowController;
    preview->beginSheet(viewModel);
    if (!waitFor([] { return shown<FilePreviewWindowController>() != nullptr; }, 5000))
        return fail("the preview window opens");
    PreviewCollectionViewController* content = preview->collectionViewController();
    waitFor([] { return false; }, 1000);
    // Reads the selection afresh on every call, so each printed line shows the state right after
    // the click before it.
    const auto ticked = [&] {
        QStringList names;
        for (const auto& file : content->curSelectFiles())
            names << QFileInfo(file->filePath()).fileName();
        return names.join(QStringLiteral(", "));
    };
    step(QStringLiteral("strip: %1 item(s); ticked: %2; %3").arg(content->dataSources().size()).arg(ticked(), content->saveBtn()->text()));
    grabScreen(QStringLiteral("7-a-three-outputs"));
    // Every click flips one box. From the first output ticked, the selection goes to none after
    // box 1, to the second after box 2 and to the second and third after box 3. If the preview
    // began with another selection, the count after the loop would not be two.
    for (int i = 0; i < 3; ++i) {
        auto* item = static_cast<RepairedCollectionViewItem*>(content->collectionView()->itemAtIndex(i));
        if (!item || !item->checkBox()->isVisible())
            return fail("each output has its check box");
        click(item->checkBox());
        waitFor([] { return false; }, 200);
        step(QStringLiteral("clicked box %1: ticked %2; %3").arg(i + 1).arg(ticked(), content->saveBtn()->text()));
    }
    if (content->curSelectFiles().size() != 2)
        return fail("two outputs are ticked");
    grabScreen(QStringLiteral("7-b-two-ticked"));
    // The contents are read before Save is pressed and compared instead of the names, so the check
    // holds even if the export names its copies differently.
    QList<QByteArray> expected;
    for (const auto& file : content->curSelectFiles())
        expected << RealFixtures::readAll(file->filePath());

    const QString saveTo = folder + QStringLiteral("/Two outputs");
    QDir().mkpath(saveTo);
    click(content->saveBtn());
    if (!pickInDialog(saveTo))
        return fail("Save's folder dialog takes the folder");
    if (!waitFor([] { return shown<ExportWindowController>() != nullptr; }, 5000))
        return fail("Save opens the export sheet");
    ExportWindowController* exporter = shown<ExportWindowController>();
    waitFor([&] { return exporter->isFinished() && exporter->showsFinishPane(); }, 30000);
    grabScreen(QStringLiteral("7-c-saved"));
    QStringList saved;
    QList<QByteArray> contents;
    for (QDirIterator it(saveTo, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        saved << QDir(saveTo).relativeFilePath(path);
        contents << RealFixtures::readAll(path);
    }
    step(QStringLiteral("saved %1, failed %2: %3").arg(exporter->succeedCount()).arg(exporter->failedCount()).arg(saved.join(", ")));
    // A folder walk has no fixed order, and it need not match the order of the ticks, so both
    // lists are sorted before they are compared. One missing, extra or altered file makes them
    // differ.
    std::sort(contents.begin(), contents.end());
    std::sort(expected.begin(), expected.end());
    if (saved.size() != 2 || contents != expected)
        return fail("Save writes the two ticked outputs and nothing else");
    step(QStringLiteral("the two saved files hold the two ticked outputs"));
    exporter->reject();
    waitFor([] { return shown<ExportWindowController>() == nullptr; }, 3000);
    QPointer<PreviewCollectionViewController> guard(content);
    click(content->closeBtn());
    if (!waitFor([&] { return guard.isNull(); }, 3000))
        return fail("Close closes the preview");
    return 0;
}

// ---- 2. image expansion -----------------------------------------------------------------------

int tryExpansion(const QString& folder, const QString& home)
{
    const QString path = folder + QStringLiteral("/sunset.jpg");
    if (!cutJpeg(path))
        return fail("the damaged photo is made");
    // Has to live until the end of the function: the expansion page is reached through this
    // window's list page.
    ListWindow list(PhotoRepair);
    const auto file = list.repair(path);
    closeAlerts();
    if (!file || file->displayStatus() != 5)
        return fail("the photo is repaired");
    FilePreviewWindowController* preview = openPreview(list, file);
    if (!preview)
        return fail("Preview opens");
    grabScreen(QStringLiteral("1-preview-with-ai-expand"));
    VyTButton* expand = preview->collectionViewController()->aiExpandBtn();
    if (!expand->isVisible())
        return fail("the photo's preview offers AI Expand Image");
    click(expand);
    // The expansion page is asked for at the list page, not looked for as a window of its own.
    // Before the click it may be null, hence both halves of the condition.
    if (!waitFor([&] { return list.page()->aiExpandViewController() && list.page()->aiExpandViewController()->isVisible(); }, 5000))
        return fail("AI Expand opens the expansion page");
    AIExpandViewController* page = list.page()->aiExpandViewController();
    if (!waitFor([&] { return page->tipWindow() && page->tipWindow()->isVisible(); }, 5000))
        return fail("the guide shows on the first visit");
    grabScreen(QStringLiteral("2-guide"));
    page->tipWindow()->okButtonAction();
    waitFor([&] { return !page->tipWindow() || !page->tipWindow()->isVisible(); }, 3000);

    page->textView()->setFocus();
    QTest::keyClicks(page->textView(), QStringLiteral("a calm sea and a wide sky at sunset"));
    grabScreen(QStringLiteral("3-prompt-typed"));
    click(page->startBtn());
    // With the shipped settings a notice is the wanted outcome, so its absence is the failure. The
    // number of requests in flight is printed below for the reader, not checked.
    if (!waitFor([] { return shown<AlertWindowController>() != nullptr; }, 20000))
        return fail("Start with the shipped settings shows a notice");
    step(QStringLiteral("shipped settings: %1; requests in flight: %2")
             .arg(alertText(shown<AlertWindowController>()))
             .arg(URLSession::runningTaskCount()));
    grabScreen(QStringLiteral("4-shipped-settings-notice"));
    // The notice must be gone before the second Start, because after that run any alert on screen
    // is taken as a failed expansion.
    closeAlerts();

    // The standalone fake service, the bundle's test host and the test switch.
    QProcess fake;
    fake.start(QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeExpandService"), {});
    // The service's first line of output tells which port it took, so nothing can go on before
    // something has been read. On any early return from here the QProcess destructor ends the
    // service.
    if (!fake.waitForStarted(5000) || !fake.waitForReadyRead(5000))
        return fail("the fake expansion service starts");
    const QByteArray first = fake.readLine().trimmed();
    if (!first.startsWith("port "))
        return fail("the fake expansion service names its port");
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(first.mid(5)));
    step(QStringLiteral("fake service at %1").arg(host));
    const QString bundle = home + QStringLiteral("/bundle");
    // The bundle with the test host and the switch in the configuration file both have to be in
    // place before reloadSettings() is called; the host printed after it shows whether they were
    // taken up.
    if (!TryOut::makeBundleWithInfo(bundle, QStringLiteral("AIExpandTestHost"), host))
        return fail("the bundle names the test host");
    Bundle::setRootDirectory(bundle);
    QFile config(Helper::configPlistPath());
    QDir().mkpath(QFileInfo(config).path());
    // Opening for writing empties the file, so the switch becomes its only content. The folder is
    // made just before because QFile does not create one.
    if (!config.open(QIODevice::WriteOnly) || config.write(R"({"Account3_0TestEnvironment": true})") <= 0)
        return fail("the test switch is set");
    // Closing writes out what QFile still buffers; without it the reload could find the file
    // empty.
    config.close();
    ApiRequestManager::defaultManager().reloadSettings();
    step(QStringLiteral("host now %1").arg(ApiRequestManager::defaultManager().aiExpandRequestHost()));
    // A made-up account is signed in only now, after the run with the shipped settings and before
    // the Start that is meant to succeed.
    QeAcountCenter::shareUser().signIn({"ada@example.com", "tok-try-out", "Ada", "L", "ada", "", "u-1", "st-1"});

    click(page->startBtn());
    // The run has to be seen to begin before its end is waited for; otherwise the later wait would
    // be met at once, while nothing had started.
    if (!waitFor([&] { return page->isExpanding(); }, 5000))
        return fail("Start runs the expansion");
    waitFor([] { return false; }, 700);
    grabScreen(QStringLiteral("5-overlay"));
    if (!waitFor([&] { return !page->isExpanding(); }, 60000))
        return fail("the expansion ends");
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("failed: %1").arg(alertText(alert)));
        grabScreen(QStringLiteral("5-failed"));
        return fail("the expansion succeeds");
    }
    // The end of the run and the arrival of the picture are waited for separately, so that the
    // grab shows the After image. If it takes longer than ten seconds the step still goes on and
    // prints what is there.
    waitFor([&] { return !page->rightPreviewImage()->pixmap().isNull(); }, 10000);
    step(QStringLiteral("Before %1, After %2; rating panel shown: %3")
             .arg(page->infoResolutionLable()->text(), page->infoResolutionEnhancedLable()->text())
             .arg(page->expandSuccessPanel() && page->expandSuccessPanel()->isVisible()));
    grabScreen(QStringLiteral("6-before-after"));

    const QString saveTo = folder + QStringLiteral("/Expanded");
    QDir().mkpath(saveTo);
    click(page->exportBtn());
    if (!pickInDialog(saveTo))
        return fail("Export's folder dialog takes the folder");
    if (!waitFor([] { return shown<ExportWindowController>() != nullptr; }, 5000))
        return fail("Export opens the export sheet");
    ExportWindowController* exporter = shown<ExportWindowController>();
    waitFor([&] { return exporter->isFinished(); }, 30000);
    QStringList saved;
    for (QDirIterator it(saveTo, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        saved << QDir(saveTo).relativeFilePath(it.next());
    step(QStringLiteral("exported: %1").arg(saved.join(", ")));
    grabScreen(QStringLiteral("7-exported"));
    if (saved.isEmpty())
        return fail("Export saves the result");
    exporter->reject();
    waitFor([] { return shown<ExportWindowController>() == nullptr; }, 3000);

    // The title bar's back link, as the main window sends it.
    NotificationCenter::defaultCenter().post(AIExpandBackClickNotification);
    // The question is optional: when none comes within three seconds, Back is expected to have
    // gone through already. When it does come, its right button is the one that has to lead back,
    // as the wait after it requires.
    if (waitFor([] { return shown<AlertWindowController>() != nullptr; }, 3000)) {
        step(QStringLiteral("back asks: %1").arg(alertText(shown<AlertWindowController>())));
        grabScreen(QStringLiteral("8-back-question"));
        click(shown<AlertWindowController>()->rightButton());
    }
    if (!waitFor([&] { return !page->isVisible(); }, 5000))
        return fail("Back returns to the list");
    grabScreen(QStringLiteral("9-back-on-the-list"));
    // Closes the service's standard input and gives it up to three seconds to end by itself.
    fake.closeWriteChannel();
    fake.waitForFinished(3000);
    std::printf("expansion tried\n");
    return 0;
}

} // namespace

// The private home is set up before QApplication exists, so that nothing the application does at
// its start touches the user's own folders. The temporary folder is declared first and therefore
// removed last, after the application object is gone. Exactly two folders must be given, or the
// program returns 2.
int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 3)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    // One folder for all three parts: the damaged files, the saved copies and the repaired results
    // that are handed on lie under the temporary home and go with it.
    const QString files = home.filePath(QStringLiteral("files"));
    QDir().mkpath(files);

    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    std::printf("== preview window, grabs in %s\n", qPrintable(out));
    // The order is fixed, since this call collects the archive's outputs that the next one shows.
    // A code other than zero stops the run and becomes the exit code.
    if (const int code = tryPreviews(files))
        return code;
    if (const int code = tryTickingTwo(files))
        return code;
    out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    std::printf("== image expansion, grabs in %s\n", qPrintable(out));
    const int code = tryExpansion(files, home.path());
    // Called whether the expansion passed or not, which is why the code is kept and looked at only
    // afterwards.
    RepairFileManager::defaultManager().killAllServer();
    if (code == 0)
        std::printf("try-out passed\n");
    return code;
}
