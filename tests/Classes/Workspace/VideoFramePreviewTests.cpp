// The video frame preview: the frame source over folders made here, the preview view's slider,
// play button and counter on the test clock, the page's part (its job, the grab), and the
// preview during a scripted clip run.
#include "WorkspaceSupport.h"

#include "CustomUI/View/LayerImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBar.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceVideoFramePreviewView.h"
#include <ZuDizudor/VyTButton.h>

#include <atomic>

using namespace WorkspaceTest;

namespace {

using Frame = VideoEnhancementPreviewSource::Frame;

// A file in a frame folder: an empty one stands for a frame still being written.
struct FrameFile
{
    QString name;
    // Any size above zero counts as a finished frame. The frame source goes by name and size and
    // does not decode the picture, so four filler bytes are enough.
    qint64 bytes = 4;
};

// An empty list still creates the folder, which differs from a folder that does not exist. A
// failed assertion leaves only this helper, and the calling test goes on.
void writeFrames(const QString& folder, const QList<FrameFile>& files)
{
    QDir().mkpath(folder);
    for (const FrameFile& file : files) {
        QFile out(folder + "/" + file.name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.name.toStdString();
        out.write(QByteArray(file.bytes, 'f'));
    }
}

// Both ends are included: numbered(1, 3) gives 1.png, 2.png and 3.png. The numbers have no leading
// zeros, so plain text order would put 10 before 2 and a wrong sort shows up.
QList<FrameFile> numbered(int from, int to, const char* suffix = ".png")
{
    QList<FrameFile> files;
    for (int i = from; i <= to; ++i)
        files.append({QString::number(i) + suffix});
    return files;
}

QString frameCounter(const EnhancedFileViewController& workspace)
{
    return workspace.frameCountLable()->text();
}

// Returns one side of the pairs as bare file names, in the order of the pairs, so that the
// temporary folder's path stays out of the comparison.
QStringList names(const QList<Frame>& frames, bool output)
{
    QStringList list;
    for (const Frame& frame : frames)
        list.append(QFileInfo(output ? frame.outputURL : frame.inputURL).fileName());
    return list;
}

TEST(VideoEnhancementPreviewSource, FramesTable)
{
    // One table row: the files in each folder and the names expected from either side of the
    // pairs. The two expected lists are separate because paired files may differ in spelling or
    // extension. makeFolders comes last with a default, so only the row without folders has to
    // name it.
    struct Case
    {
        const char* name;
        QList<FrameFile> sources;
        QList<FrameFile> enhanced;
        QStringList expectedSources;
        QStringList expectedEnhanced;
        bool makeFolders = true;
    };
    QStringList first60;
    for (int i = 1; i <= 60; ++i)
        first60.append(QString::number(i) + ".png");
    // With 1.png empty, 61 source files leave 60 usable ones. The limit of 60 counts usable pairs
    // and not files looked at, so the result runs from 2 to 61 and does not stop at 60.
    QList<FrameFile> withFirstEmpty = numbered(1, 61);
    withFirstEmpty[0].bytes = 0;
    QStringList twoTo61;
    for (int i = 2; i <= 61; ++i)
        twoTo61.append(QString::number(i) + ".png");

    // In the keys row, 00012.png meets 12.jpg because both are the number 12, and Frame01.PNG
    // meets frame01.png because case is ignored; frame1.png finds no partner, since digits beside
    // letters are compared as text. In the row of ignored files only 4.png survives: source 1 is
    // empty, 2 is hidden, 3 is no image, 6 has no extension, and 5 has an empty enhanced frame. Of
    // 8.jpg and 8.png the first by name wins.
    const QList<Case> cases = {
        {"both folders missing", {}, {}, {}, {}, false},
        {"100 frames give the first 60 in numeric order", numbered(1, 100), numbered(1, 100), first60, first60},
        {"an empty source frame is skipped, not counted", withFirstEmpty, numbered(1, 61), twoTo61, twoTo61},
        {"keys: numbers by value, names without case, frame01 is not frame1",
         {{"00012.png"}, {"Frame01.PNG"}, {"frame1.png"}},
         {{"12.jpg"}, {"frame01.png"}},
         {"00012.png", "Frame01.PNG"},
         {"12.jpg", "frame01.png"}},
        {"empty, hidden, non-image files are ignored",
         {{"1.png", 0}, {".2.png"}, {"3.txt"}, {"4.png"}, {"5.png"}, {"6"}},
         {{".4.png"}, {"4.png"}, {"5.png", 0}, {"5.txt"}, {"6"}},
         {"4.png"},
         {"4.png"}},
        {"an empty enhanced frame gives way to a later ready one of its key",
         {{"7.png"}},
         {{"7.jpg", 0}, {"7.png"}},
         {"7.png"},
         {"7.png"}},
        {"a source frame without its pair is left out, the rest keep their order",
         numbered(1, 4),
         {{"1.png"}, {"3.png"}, {"4.png"}},
         {"1.png", "3.png", "4.png"},
         {"1.png", "3.png", "4.png"}},
        {"two enhanced frames of one key: the first in name order",
         {{"8.png"}},
         {{"8.png"}, {"8.jpg"}},
         {"8.png"},
         {"8.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so files of an earlier row cannot pair with those of a later
        // one.
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        const QString out = dir.filePath("out");
        if (c.makeFolders) {
            writeFrames(in, c.sources);
            writeFrames(out, c.enhanced);
        }
        const QList<Frame> frames = VideoEnhancementPreviewSource(in, out).frames();
        EXPECT_EQ(names(frames, false), c.expectedSources);
        EXPECT_EQ(names(frames, true), c.expectedEnhanced);
    }
}

TEST(VideoEnhancementPreviewSource, LinksAndFoldersAreNotFrames)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    const QString out = dir.filePath("out");
    writeFrames(in, {{"1.png"}, {"2.png"}});
    writeFrames(out, {{"1.png"}});
    // Frame 2 has a real source, but its only partners are a folder named 2.png and a link named
    // 2.jpg, and neither counts.
    QDir(out).mkdir("2.png");
    ASSERT_TRUE(QFile::link(out + "/1.png", out + "/2.jpg"));
    // The opposite case: enhanced frame 3 is a real file, but its source is a link. With frame 2
    // also out, only frame 1 is left.
    ASSERT_TRUE(QFile::link(in + "/1.png", in + "/3.png"));
    writeFrames(out, {{"3.png"}});
    EXPECT_EQ(names(VideoEnhancementPreviewSource(in, out).frames(), false), QStringList{"1.png"});
}

TEST(VideoEnhancementPreviewSource, NaturalOrderAndKeys)
{
    QTemporaryDir dir;
    writeFrames(dir.path(), {{"frame_10.png"}, {"frame_9.png"}, {"Frame_1.png"}, {"b.png"}, {"A.png"}, {"frame_0010.png"}});
    QStringList sorted;
    for (const QString& path : VideoEnhancementPreviewSource::imageURLs(dir.path()))
        sorted.append(QFileInfo(path).fileName());
    // Digits compare by value, so frame_9 comes before frame_10, and case is ignored, so "b" comes
    // before "Frame_1". frame_0010 and frame_10 have the same value; the one with leading zeros
    // comes first.
    EXPECT_EQ(sorted, (QStringList{"A.png", "b.png", "Frame_1.png", "frame_9.png", "frame_0010.png", "frame_10.png"}));
    EXPECT_TRUE(VideoEnhancementPreviewSource::imageURLs(dir.filePath("missing")).isEmpty());

    // The key drops the folder and the last extension, so "a.b.png" gives "a.b". A name that is a
    // whole number is reduced to its value: "00012" gives 12, "-0" gives 0, "+5" gives 5. The
    // 20-digit name is too large for a 64-bit integer and must come through with its digits
    // unchanged. "-" and "12a" are not numbers and stay text, and letters turn to lower case.
    const QList<std::pair<QString, QString>> keys = {
        {"/f/00012.png", "12"},   {"-0.png", "0"},           {"+5.jpg", "5"},
        {"Shot_0001.PNG", "shot_0001"}, {"a.b.png", "a.b"}, {"99999999999999999999.png", "99999999999999999999"},
        {"-.png", "-"},           {"12a.png", "12a"},
    };
    for (const auto& [path, key] : keys)
        EXPECT_EQ(VideoEnhancementPreviewSource::frameKey(path), key) << path.toStdString();
    // Two sources are equal when both folders are; a different output folder alone makes them
    // differ.
    EXPECT_EQ(VideoEnhancementPreviewSource("a", "b"), VideoEnhancementPreviewSource("a", "b"));
    EXPECT_FALSE(VideoEnhancementPreviewSource("a", "b") == VideoEnhancementPreviewSource("a", "c"));
}

// Frames are small real pictures: a gradient per frame, faded for a source frame, vivid for an
// enhanced one.
void writePictures(const QString& folder, int from, int to, bool enhanced)
{
    QDir().mkpath(folder);
    for (int i = from; i <= to; ++i) {
        // The hue starts at i x 37, so frame 1 begins at 37 and frame 2 at 74, and neighbouring
        // frames look different. The remainder keeps the hue below 360, and the brightness ends at
        // 120 + 17 x 6 = 222, inside the allowed 255.
        QImage image(32, 18, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor::fromHsv((i * 37 + x * 4) % 360, enhanced ? 220 : 60, 120 + y * 6));
        ASSERT_TRUE(image.save(folder + QStringLiteral("/%1.png").arg(i)));
    }
}

// The frame preview alone, over two frame folders made here, on the test clock.
class FramePreviewTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<EnhanceVideoFramePreviewView> preview;
    // Empty stands for a page without a job.
    std::optional<VideoEnhancementPreviewSource> source;
    QString in;
    QString out;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>();
        // The test clock is put in place before the view is made, so the view's timing runs on it
        // from the start.
        DispatchClock::setCurrent(clock);
        preview = std::make_unique<EnhanceVideoFramePreviewView>();
        // The provider reads the member when it is called, so a test can name the folders after
        // the view was built.
        preview->setSourceProvider([this] { return source; });
        in = dir.filePath("frames/in");
        out = dir.filePath("frames/out");
    }

    void TearDown() override
    {
        // The view goes before the clock is taken away, so it still has its clock while it is
        // being destroyed.
        preview.reset();
        DispatchClock::setCurrent(nullptr);
    }

    void useFolders() { source = VideoEnhancementPreviewSource(in, out); }

    // Writes both sides for the range, ends included. Repeated calls with new ranges add to the
    // folders, which is how a test lets a run grow.
    void pairs(int from, int to)
    {
        writePictures(in, from, to, false);
        writePictures(out, from, to, true);
    }

    QString counter() const { return preview->frameCountLabel()->text(); }
    QString shown() const { return QFileInfo(preview->displayedInputURL()).fileName(); }
    // Reads the name of the button's picture, which lets a test tell the play state from the stop
    // state without comparing pixels.
    QString playImage() const { return preview->playButton()->property("imageName").toString(); }

    void moveSlider(double value)
    {
        // Setting the value and reporting the change are two steps; the report is what makes the
        // preview act, as a user's drag would.
        preview->slider()->setValue(value);
        preview->slider()->fireValueChanged();
    }

    // One tick of the playback timer.
    void tick()
    {
        // In these tests 250 ms of clock time brings one playback step. The flush then runs what
        // the step has queued, so the counter can be read right away.
        clock->advance(250ms);
        TestSupport::flushEvents();
    }
};

TEST_F(FramePreviewTest, WithoutPairsTheControlsAreOff)
{
    // The round without a job comes first, because useFolders() sets the source for good. In the
    // second round the folders are named but do not exist, and the preview has to look the same.
    for (const bool withJob : {false, true}) {
        SCOPED_TRACE(withJob ? "folders missing" : "no job");
        if (withJob)
            useFolders();
        preview->showFirstPair();
        EXPECT_EQ(counter(), "0/0");
        EXPECT_FALSE(preview->slider()->isEnabled());
        EXPECT_FALSE(preview->playButton()->isEnabled());
        EXPECT_TRUE(preview->leftImageView()->image().isNull());
        preview->togglePlayback();
        EXPECT_FALSE(preview->isPlaying()) << "play without pairs does nothing";
        EXPECT_EQ(playImage(), "StartPlayingIcon");
    }
}

TEST_F(FramePreviewTest, TheSliderPicksAPair)
{
    pairs(1, 10);
    useFolders();
    preview->showFirstPair();
    EXPECT_EQ(counter(), "1/10");
    EXPECT_EQ(shown(), "1.png");
    EXPECT_FALSE(preview->leftImageView()->image().isNull());
    EXPECT_FALSE(preview->rightImageView()->image().isNull());
    EXPECT_TRUE(preview->slider()->isEnabled());

    // The slider runs from 0 to 1 over the gaps between pairs: value x (count - 1), rounded, is
    // the index. With ten pairs, 2/9 gives index 2, shown as "3/10"; 2.4/9 gives 2.4, which rounds
    // to the same pair; 1.0 gives index 9.
    moveSlider(2.0 / 9.0);
    EXPECT_EQ(counter(), "3/10");
    EXPECT_EQ(shown(), "3.png");
    moveSlider(2.4 / 9.0); // between two positions: the nearest pair
    EXPECT_EQ(counter(), "3/10");
    moveSlider(1.0);
    EXPECT_EQ(counter(), "10/10");
    EXPECT_DOUBLE_EQ(preview->slider()->value(), 1.0);
}

TEST_F(FramePreviewTest, PlaybackLoopsAndStops)
{
    pairs(1, 10);
    useFolders();
    preview->showFirstPair();
    moveSlider(1.0);
    // Starting to play keeps the pair on show, so the counter stays at 10/10. The first tick moves
    // on from index 9 and wraps to 0, the second goes to index 1.
    preview->togglePlayback();
    ASSERT_TRUE(preview->isPlaying());
    EXPECT_EQ(playImage(), "stopIcon");
    EXPECT_EQ(counter(), "10/10");
    tick();
    EXPECT_EQ(counter(), "1/10") << "from the last pair to the first";
    tick();
    EXPECT_EQ(counter(), "2/10");

    // The slider during play stops it on the chosen pair.
    moveSlider(4.0 / 9.0);
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(playImage(), "StartPlayingIcon");
    tick();
    EXPECT_EQ(counter(), "5/10");
    EXPECT_EQ(shown(), "5.png");

    // Play while playing stops and keeps the pair.
    preview->togglePlayback();
    tick();
    EXPECT_EQ(counter(), "6/10");
    preview->playButton()->click();
    EXPECT_FALSE(preview->isPlaying());
    tick();
    EXPECT_EQ(counter(), "6/10");

    // A view that goes while playing leaves nothing behind.
    preview->togglePlayback();
    // The view is destroyed with its timer still due. The tick that follows uses only the clock,
    // and it must not reach the view that is gone.
    preview.reset();
    tick();
}

TEST_F(FramePreviewTest, PairsJoinDuringARunUpToSixty)
{
    pairs(1, 3);
    useFolders();
    preview->showFirstPair();
    // With three pairs, 0.5 x 2 is index 1, the second pair. Starting away from the first pair
    // shows that the later recount does not jump back to it.
    moveSlider(0.5);
    EXPECT_EQ(counter(), "2/3");
    pairs(4, 20);
    preview->updateFrameCount();
    EXPECT_EQ(counter(), "2/20") << "the shown pair stays while the count grows";
    EXPECT_EQ(shown(), "2.png");

    preview->togglePlayback();
    EXPECT_EQ(counter(), "2/20");
    // No recount is asked for here: a playback step reads the folders again by itself. Of 70 pairs
    // the first 60 count, so the second pair moves on to "3/60".
    pairs(21, 70);
    tick();
    EXPECT_EQ(counter(), "3/60");
    tick();
    EXPECT_EQ(counter(), "4/60");

    pairs(71, 80);
    tick();
    EXPECT_EQ(counter(), "5/60") << "never more than 60";
}

TEST_F(FramePreviewTest, ATickThatFindsNoPairsResetsThePreview)
{
    pairs(1, 3);
    useFolders();
    preview->showFirstPair();
    preview->togglePlayback();
    tick();
    EXPECT_EQ(counter(), "2/3");
    // Only the source folder goes. The enhanced frames stay, but without sources there are no
    // pairs, so the next tick stops the playback and clears pictures, counter and shown path.
    QDir(in).removeRecursively();
    tick();
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(counter(), "0/0");
    EXPECT_TRUE(preview->rightImageView()->image().isNull());
    EXPECT_TRUE(preview->displayedInputURL().isEmpty());
}

TEST_F(FramePreviewTest, IndexesOutsideThePairsAndUnreadablePairsChangeNothing)
{
    pairs(1, 2);
    useFolders();
    preview->showFirstPair();
    // The entries point to pair 2 while pair 1 is on show, so an index wrongly let through would
    // change the name and the picture.
    QList<Frame> many;
    for (int i = 0; i < 70; ++i)
        many.append({in + "/2.png", out + "/2.png"});
    // The broken file has a picture's extension and some content, so it passes as a frame by name
    // and size and fails only when it is decoded.
    QFile broken(out + "/broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const QList<Frame> unreadable = {{in + "/2.png", out + "/broken.png"}};
    const QImage left = preview->leftImageView()->image();
    // Index 60 lies inside the list of 70 but past the limit of 60, -1 lies before the start, and
    // the last row has a valid index whose enhanced picture cannot be read. One unreadable side
    // must leave both sides as they were, or a new left picture would stand beside an old right
    // one.
    for (const auto& [index, frames] : QList<std::pair<qint64, QList<Frame>>>{{60, many}, {-1, many}, {0, unreadable}}) {
        SCOPED_TRACE(index);
        preview->displayFrame(index, frames);
        EXPECT_EQ(counter(), "1/2");
        EXPECT_EQ(shown(), "1.png");
        EXPECT_EQ(preview->leftImageView()->image(), left);
    }
    // 59 is the highest index allowed, and the total shown is the limit, not the list's 70. It
    // also shows that the refused calls left the preview working.
    preview->displayFrame(59, many);
    EXPECT_EQ(counter(), "60/60");
}

// What stays the page's: the job it previews (a new one stops the playback), the preview box
// turning to the frames, and the grab of the preview in the page.
using FramePreviewPageTest = Fixture;

TEST_F(FramePreviewPageTest, TheJobIsThePagesAndANewOneStopsThePlayback)
{
    auto workspace = page(2, {standInClip()});
    auto job = std::make_shared<QeZirozazevData>();
    // The page takes its frame folders from the job, so both are set and filled before the job is
    // handed over.
    job->setInpathTemp(dir.filePath("frames/in"));
    job->setOutpathTemp(dir.filePath("frames/out"));
    writePictures(job->inpathTemp(), 1, 10, false);
    writePictures(job->outpathTemp(), 1, 10, true);
    const auto shown = [&] { return QFileInfo(workspace->videoPreviewDisplayedInputURL()).fileName(); };
    workspace->setJob(job);
    // Selecting the video turns the box to the frame preview and shows the first pair.
    workspace->updateTableSelectionVideo();
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
    EXPECT_EQ(frameCounter(*workspace), "1/10");
    EXPECT_EQ(shown(), "1.png");
    // With a folder in MQ_WORKSPACE_GRABS the preview is grabbed there, on its third pair.
    const QString grabs = qEnvironmentVariable("MQ_WORKSPACE_GRABS");
    if (!grabs.isEmpty()) {
        workspace->resize(1000, 620);
        workspace->previewBox()->setCurrentWidget(workspace->videoPrewView());
        workspace->show();
        TestSupport::flushEvents();
        workspace->videoSlider()->setValue(2.0 / 9.0);
        workspace->videoSlider()->fireValueChanged();
        TestSupport::flushEvents();
        EXPECT_TRUE(workspace->grab().save(grabs + "/frame-preview.png"));
    }
    workspace->startPlayingPreview();
    ASSERT_TRUE(workspace->isPreviewPlaying());
    // The new job has no folders set. Handing it over must stop the timer at once, or the next
    // tick would play on under another job.
    workspace->setJob(std::make_shared<QeZirozazevData>());
    EXPECT_FALSE(workspace->isPreviewPlaying());
    EXPECT_EQ(workspace->playIconBtn()->property("imageName").toString(), "StartPlayingIcon");
    // Read after the change of job, so the comparison below measures only what the tick does.
    const QString before = shown();
    clock->advance(250ms);
    TestSupport::flushEvents();
    EXPECT_EQ(shown(), before);

    // A page that goes while playing leaves nothing behind.
    workspace->setJob(job);
    workspace->startPlayingPreview();
    // The test still holds the job, so only the page and its preview go while the playback is on.
    workspace.reset();
    clock->advance(250ms);
    TestSupport::flushEvents();
}

// A preview run on the scripted engine: the splitter seam writes three frames; the test writes
// the enhanced frames between the engine's reports.
class FramePreviewRunTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        const QString mds = ModelHttpHelper::dataPath() + "/mds";
        for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_DETECTOR.zip",
                                  "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
            QFile(mds + "/" + entry).open(QIODevice::WriteOnly);
        ModelHttpHelper::setVideoServiceForTesting({
            [](const QString&, const QString& outDir, int) {
                // A folder that already holds files is refused with 1 and left untouched, so
                // frames of two runs cannot mix.
                if (!QDir(outDir).isEmpty())
                    return qint64(1);
                // Named 1.jpg to 3.jpg. The enhanced frames written by the test use the same
                // numbers, which is what pairs them.
                for (int i = 1; i <= 3; ++i) {
                    QImage frame(16, 12, QImage::Format_RGB32);
                    frame.fill(Qt::darkBlue);
                    frame.save(outDir + QStringLiteral("/%1.jpg").arg(i));
                }
                return qint64(0);
            },
            [](const QString&, const QString&, const QString&) { return qint64(1); },
        });
    }

    // Writes one enhanced frame of 32 x 24, twice the source frame's 16 x 12 each way; the label
    // over the right picture is expected to show this size.
    static void enhance(const QString& folder, int frame)
    {
        QDir().mkpath(folder);
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(folder + QStringLiteral("/%1.jpg").arg(frame)));
    }
};

TEST_F(FramePreviewRunTest, TheFirstPairShowsAsSoonAsItExists)
{
    const QString path = dir.filePath("src/clip.mp4");
    QDir().mkpath(dir.filePath("src"));
    // The clip is only filler bytes. The splitter above does not read it, so its size has to be
    // given to the model by hand.
    QFile clip(path);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(QByteArray(1024, 'v'));
    clip.close();
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setSize(QSizeF(16, 12));
    file->setFileNum(1);
    auto workspace = page(2, {file});

    // Builds one answer of the engine. Only the last one carries an end code and counts all three
    // files as finished.
    const auto report = [](double progress, bool end) {
        QJsonObject answer{{"progress", progress}, {"file_count", 3}, {"file_end_count", end ? 3 : 0}};
        if (end)
            answer.insert("endCode", 0);
        return json(answer);
    };
    // Forty reports from 10 to 49 percent come before the final one. They keep the run going while
    // the test writes frames between the reports.
    QList<FakeHttp::Response> polls;
    for (int i = 0; i < 40; ++i)
        polls.append(report(10 + i, false));
    polls.append(report(100, true));
    startEngine(polls);
    workspace->startEnhance();
    ASSERT_TRUE(workspace->isEnhancing());
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
    // Waits until progress has reached the page, so that "0/0" below means no pair was found and
    // not that the run has hardly begun.
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() >= 2 && workspace->enhanceProgress()->text() != "0%"; }));
    EXPECT_EQ(frameCounter(*workspace), "0/0") << "no enhanced frame yet";
    EXPECT_TRUE(workspace->rightPrewImageView()->image().isNull());

    // The folder comes from the job that the run has made, so it can be read only after the start.
    const QString enhanced = workspace->job()->outpathTemp();
    enhance(enhanced, 1);
    // The wait also ends when the run does. If the pair did not show in time, the next check then
    // says so, instead of the wait running on.
    ASSERT_TRUE(drive([&] { return frameCounter(*workspace) != "0/0" || !workspace->isEnhancing(); }));
    EXPECT_TRUE(workspace->isEnhancing()) << "the pair showed during the run";
    EXPECT_EQ(frameCounter(*workspace), "1/1");
    EXPECT_FALSE(workspace->rightPrewImageView()->image().isNull());

    enhance(enhanced, 2);
    enhance(enhanced, 3);
    // Waits for exactly "1/3", because the count may pass through "1/2" between the two files. The
    // first pair stays on show while the total grows.
    ASSERT_TRUE(drive([&] { return frameCounter(*workspace) == "1/3" || !workspace->isEnhancing(); }));
    EXPECT_EQ(frameCounter(*workspace), "1/3");
    EXPECT_EQ(QFileInfo(workspace->videoPreviewDisplayedInputURL()).fileName(), "1.jpg");
    EXPECT_EQ(workspace->findChild<QLabel*>("leftEnhancedTypeLable")->text(), "Before");
    EXPECT_EQ(workspace->findChild<QLabel*>("rightEnhancedResolutionLable")->text(), "32x24");
    const QString grabs = qEnvironmentVariable("MQ_WORKSPACE_GRABS");
    if (!grabs.isEmpty()) {
        workspace->resize(1000, 620);
        workspace->show();
        TestSupport::flushEvents();
        EXPECT_TRUE(workspace->grab().save(grabs + "/frame-preview-mid-run.png"));
    }

    ASSERT_TRUE(runEnded(*workspace));
    // The text after the check is built only when the check fails, so alertText() is not called
    // with null here.
    EXPECT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    // The end of the run leaves the box on the frames and the counter as it was.
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
    EXPECT_EQ(frameCounter(*workspace), "1/3");
}

} // namespace
