// The blocking repair calls against the scripted service: output names, result discovery and
// order, the early-answer restart, error codes, time limits, stops and late replies.
#include "RepairCallsTestSupport.h"

#include <QJsonArray>

#include <functional>
#include <sys/stat.h>

using namespace RepairCallsTest;

namespace {

using Op = std::function<std::optional<QStringList>(const QString& source, const QString& sample)>;

// Wraps a one-argument call as an Op. The sample is accepted and ignored, so quick and advanced
// calls can sit in one parameter table. The table stores just the member pointer; engine() is
// reached when the test invokes the Op, after SetUp has mapped the services.
Op quick(std::optional<QStringList> (RepairFileManager::*call)(const QString&))
{
    return [call](const QString& source, const QString&) { return (engine().*call)(source); };
}

// Same adapter for calls that take a sample. It fixes the third argument to true; tests that need
// false call the engine directly.
Op advanced(std::optional<QStringList> (RepairFileManager::*call)(const QString&, const QString&, bool))
{
    return [call](const QString& source, const QString& sample) { return (engine().*call)(source, sample, true); };
}

// A save name starts with digits, a dot and six digits. The pattern has no end anchor, so
// "1700000000.123456TempJpg.jpg" matches up to "TempJpg.jpg". A seventh decimal would not fail the
// match but would turn up in front of the suffix and fail that comparison instead.
const QRegularExpression stampPattern(QStringLiteral("^[0-9]+\\.[0-9]{6}"));

} // namespace

// ---- Output names ------------------------------------------------------------------------------

struct NamingCase
{
    // Also becomes the gtest case name through the lambda in the instantiation, so it may hold
    // letters, digits and underscores and must be unique in its table.
    const char* name;
    Op op;
    RepairFileType type;
    QString method;
    QString source;
    // Stays empty for the quick calls, which take no sample.
    QString sample;
    QString suffix; // what follows the save name in the output path
};

class NamingTest : public EngineFixture, public ::testing::WithParamInterface<NamingCase>
{
};

// Runs one call against a service that answers 0 and writes to the path it was given. The path is
// then read back from the recorded request, because the stamp in it cannot be known beforehand.
TEST_P(NamingTest, AsksForThePrefixedOutputPathAndReturnsWhatWasWrittenThere)
{
    const NamingCase& c = GetParam();
    const bool isAdvanced = c.method.startsWith("pro");
    // Quick requests carry source and output path, so the output is argument 1. Advanced requests
    // put the sample between them, which moves it to 2.
    const int outIndex = isAdvanced ? 2 : 1;
    // With outIndex 2 the string becomes "${arg2}", which the fake replaces with the path it
    // received. The file therefore lands exactly where the engine asked, whatever name was chosen.
    script({{c.method, QJsonObject{{"reply", QJsonArray{0}}, {"write", QJsonArray{QStringLiteral("${arg%1}").arg(outIndex)}}}}});
    const QString src = source(c.source);
    // The sample gets other bytes than the source.
    const QString sample = c.sample.isEmpty() ? QString() : source(c.sample, "sample");

    const auto results = c.op(src, sample);

    const QString out = onlyArg(c.method, outIndex);
    const QString folder = RepairFileManager::saveFolderForType(c.type);
    // Compares the whole folder path, so a file placed in a subfolder of the kind's save folder
    // fails too.
    ASSERT_EQ(QFileInfo(out).absolutePath(), folder);
    const QString name = QFileInfo(out).fileName();
    const auto stamp = stampPattern.match(name);
    ASSERT_TRUE(stamp.hasMatch()) << name.toStdString();
    // Cuts off the stamp by its matched length and not by a fixed width, so the check does not
    // depend on how many digits come before the dot.
    EXPECT_EQ(name.mid(stamp.capturedLength()), c.suffix);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(*results, QStringList{out});
    struct stat st {};
    // Reads the permissions from the file system itself. The mask 0777 removes the file type bits,
    // leaving 0700: the owner may read, write and enter, group and others may do nothing.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The repair must leave the damaged original as it was; this is the default content that
    // source() wrote.
    EXPECT_EQ(contents(src), QByteArray("damaged holiday bytes"));
    if (isAdvanced) {
        EXPECT_EQ(onlyArg(c.method, 1), sample);
    }
}

// The suffix shows the naming rule of each kind. Quick photos with a JPEG extension keep it in
// lower case after "TempJpg", and BMP turns into "TempJpg.jpeg"; PNG and HEIC get plain "Temp".
// RSV video becomes mxf. Audio keeps its letter case, as does an advanced ZIP document. An
// advanced image takes the extension of its sample: beach.jpg with good.PNG gives "Temp.PNG".
INSTANTIATE_TEST_SUITE_P(
    Calls, NamingTest,
    ::testing::Values(NamingCase{"photo_JPG_keeps_jpg", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.JPG", {}, "TempJpg.jpg"},
                      NamingCase{"photo_jpeg_keeps_jpeg", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.jpeg", {}, "TempJpg.jpeg"},
                      NamingCase{"photo_jfif_keeps_jfif", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.jfif", {}, "TempJpg.jfif"},
                      NamingCase{"photo_bmp_becomes_jpeg", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.BMP", {}, "TempJpg.jpeg"},
                      NamingCase{"photo_PNG_kept", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.PNG", {}, "Temp.png"},
                      NamingCase{"photo_heic_kept", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "beach.heic", {}, "Temp.heic"},
                      NamingCase{"video_RSV_as_mxf", quick(&RepairFileManager::repairVideo), VideoRepair, repairVideo, "clip.RSV", {}, "Temp.mxf"},
                      NamingCase{"video_MOV_lowered", quick(&RepairFileManager::repairVideo), VideoRepair, repairVideo, "clip.MOV", {}, "Temp.mov"},
                      NamingCase{"audio_MP3_unchanged", quick(&RepairFileManager::repairAudio), AudioRepair, repairAudio, "song.MP3", {}, "Temp.MP3"},
                      NamingCase{"document_DOCX_lowered", quick(&RepairFileManager::repairDocument), DocumentRepair, repairDocument, "letter.DOCX", {}, "Temp.docx"},
                      NamingCase{"advanced_video_rsv", advanced(&RepairFileManager::proRepairVideo), VideoRepair, proRepairVideo, "clip.rsv", "good.rsv", "Temp.mxf"},
                      NamingCase{"advanced_image_sample_extension", advanced(&RepairFileManager::proRepairImage), PhotoRepair, proRepairImage, "beach.jpg", "good.PNG", "Temp.PNG"},
                      NamingCase{"advanced_document_ZIP_not_apart", advanced(&RepairFileManager::proRepairDocument), DocumentRepair, proRepairDucument, "box.ZIP", "good.zip", "Temp.ZIP"},
                      NamingCase{"advanced_audio_unchanged", advanced(&RepairFileManager::proRepairAudio), AudioRepair, proRepairAudio, "song.Wav", "good.wav", "Temp.Wav"}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return std::string(info.param.name); });

// A missing source gives nullopt, which is different from the empty list returned when a repair
// was tried and produced nothing. Callers can tell the two apart, so has_value() is what counts
// here.
TEST_F(EngineFixture, MissingSourceGivesNothingAndSendsNothing)
{
    const QString missing = root.filePath("src/gone.mp4");
    EXPECT_FALSE(engine().extractMultiImage(missing).has_value());
    EXPECT_FALSE(engine().repairVideo(missing).has_value());
    EXPECT_FALSE(engine().repairAudio(missing).has_value());
    EXPECT_FALSE(engine().repairDocument(missing).has_value());
    EXPECT_FALSE(engine().proRepairVideo(missing, missing, false).has_value());
    EXPECT_FALSE(engine().proRepairImage(missing, missing, false).has_value());
    EXPECT_FALSE(engine().proRepairDocument(missing, missing, false).has_value());
    EXPECT_FALSE(engine().proRepairAudio(missing, missing, false).has_value());
    // recorded() without a method name covers requests of every kind, so even a wake-up or an
    // initialisation sent for a missing file would fail the test.
    EXPECT_TRUE(recorded().isEmpty());
}

// Asks for 200 names in a row and leaves a file behind under each one, so later rounds have to
// avoid a growing set of taken names.
TEST_F(EngineFixture, SaveNamesNeverRepeatAndNoEntryHoldsThemYet)
{
    QSet<QString> names;
    for (int i = 0; i < 200; ++i) {
        // The returned path is a prefix without extension: the save folder plus the stamp. The
        // last part is also kept as the current video save name, which the next check compares.
        const QString prefix = engine().setRepairSavePath(root.filePath("src/a.mp4"), VideoRepair);
        const QString name = QFileInfo(prefix).fileName();
        EXPECT_EQ(name, engine().saveVideoName());
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        // An entry that already holds the name (a leftover) must push the next one on.
        touch(prefix + "Temp.mp4");
    }
    // Kinds other than the four save into the audio folder.
    EXPECT_EQ(RepairFileManager::saveFolderForType(RepairFileType(3)), RepairFileManager::saveFolderForType(AudioRepair));
}

// ---- ZIP documents -----------------------------------------------------------------------------

struct ZipCase
{
    const char* name;
    // The complete scripted answer to the document request, because the cases differ in which
    // files and folders the service creates.
    QJsonObject rule;
    QStringList expected; // relative to the save prefix
};

class ZipDocumentTest : public EngineFixture, public ::testing::WithParamInterface<ZipCase>
{
};

// A quick ZIP repair reports the entries of an extracted folder and not the archive path it asked
// for. The folder's path is the output path without its extension.
TEST_P(ZipDocumentTest, ContentsComeFromTheFolderAtThePrefix)
{
    script({{repairDocument, GetParam().rule}});
    const auto results = engine().repairDocument(source("archive.ZIP"));
    const QString out = onlyArg(repairDocument, 1);
    // The source is named "archive.ZIP", so this also shows that the quick call lowers the
    // extension. It has to hold before the next step, which removes exactly the four characters of
    // ".zip".
    ASSERT_TRUE(out.endsWith(".zip"));
    const QString prefix = out.chopped(4);
    EXPECT_EQ(QFileInfo(prefix).fileName(), engine().saveDucumentName());
    QStringList expected;
    for (const QString& e : GetParam().expected)
        expected << prefix + "/" + e;
    // Even when nothing was extracted the list is present and empty; the missing-source value
    // would stop the test here.
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(*results, expected);
}

// The flat case leaves out empty.txt because it has no content. With a single inner folder the
// listing goes one level down: the results are "inner/sub" and "inner/x.txt", not "inner" itself,
// and the subfolder counts as an entry even though it is empty.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ZipDocumentTest,
    ::testing::Values(
        // Written without making the folder: it must exist before the request goes out.
        ZipCase{"flat", QJsonObject{{"write", QJsonArray{"${arg1:base}/a.txt", "${arg1:base}/b.txt"}}, {"writeEmpty", QJsonArray{"${arg1:base}/empty.txt"}}}, {"a.txt", "b.txt"}},
        ZipCase{"single_inner_folder", QJsonObject{{"mkdir", QJsonArray{"${arg1:base}/inner/sub"}}, {"write", QJsonArray{"${arg1:base}/inner/x.txt"}}}, {"inner/sub", "inner/x.txt"}},
        ZipCase{"nothing_extracted", QJsonObject{{"reply", QJsonArray{0}}}, {}}),
    [](const ::testing::TestParamInfo<ZipCase>& info) { return std::string(info.param.name); });

// ---- Result order ------------------------------------------------------------------------------

TEST_F(EngineFixture, NumberedJpegResultsComeBackInNumberOrderWithoutEmptyFiles)
{
    // The files are written out of order on purpose. Numbers 2 and 10 tell numeric order from text
    // order, where "10" would come before "2". Number 3 is empty and must vanish from the results.
    script({{repairImage, QJsonObject{{"write", QJsonArray{"${arg1:base}.jpeg", "${arg1:base}2.jpeg", "${arg1:base}10.jpeg", "${arg1:base}1.jpeg"}},
                                      {"writeEmpty", QJsonArray{"${arg1:base}3.jpeg"}}}}});
    const auto results = engine().extractMultiImage(source("beach.jpeg"));
    ASSERT_TRUE(results.has_value());
    QStringList names;
    // The stamp takes 17 characters here: ten digits, the dot and six decimals. What remains is
    // the part that the service numbered.
    for (const QString& p : *results)
        names << QFileInfo(p).fileName().mid(17); // after the stamp
    // The unnumbered file comes first, ahead of 1, so the main picture leads the list.
    EXPECT_EQ(names, (QStringList{"TempJpg.jpeg", "TempJpg1.jpeg", "TempJpg2.jpeg", "TempJpg10.jpeg"}));
}

// The sort works on path strings alone and none of these files exist, so the test needs no
// fixture.
TEST(SortJpgArray, NumbersAfterTempJpgThenUnnumberedLastTiesByName)
{
    // Mixes three groups: TempJpg names with a number, TempJpg names without one, and names that
    // lack TempJpg altogether. The two files numbered 2 differ in extension only, to force a tie.
    const QStringList in{"/s/1TempJpg10.jpeg", "/s/1Other.jpeg", "/s/1TempJpg9.jpeg", "/s/1TempJpg.jpeg", "/s/1TempJpgx.jpeg",
                         "/s/1TempJpg2.png", "/s/1TempJpg2.jpeg", "/s/1Another.jpeg"};
    // TempJpg names without a number sort before 2, and "TempJpg.jpeg" precedes "TempJpgx.jpeg"
    // because '.' is below 'x'. The tie at 2 goes to jpeg over png by name. Then 9 comes before
    // 10, and the two names without TempJpg end the list alphabetically.
    const QStringList expected{"/s/1TempJpg.jpeg", "/s/1TempJpgx.jpeg", "/s/1TempJpg2.jpeg", "/s/1TempJpg2.png", "/s/1TempJpg9.jpeg",
                               "/s/1TempJpg10.jpeg", "/s/1Another.jpeg", "/s/1Other.jpeg"};
    EXPECT_EQ(RepairFileManager::sortJpgArray(in), expected);
    EXPECT_TRUE(RepairFileManager::sortJpgArray({}).isEmpty());
}

// Builds a folder with one valid match and one example of each entry that has to be skipped.
TEST_F(EngineFixture, SearchesSkipLinksEmptyFilesAndOtherNamesAndSurviveAMissingFolder)
{
    const QString folder = root.filePath("save");
    // A folder whose name starts with the wanted prefix; matching by name alone would report it as
    // a file.
    ASSERT_TRUE(QDir().mkpath(folder + "/abcDir"));
    // One byte is enough to make this the file that counts. It is closed before the search, so the
    // byte is on disk when sizes are read.
    QFile full(folder + "/abcTemp.mp4");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    full.write("x");
    full.close();
    touch(folder + "/abcEmpty.mp4");
    touch(folder + "/other.mp4");
    // The link has the right prefix and points to a file with content, so being a link is the sole
    // reason to leave it out.
    ASSERT_TRUE(QFile::link(folder + "/abcTemp.mp4", folder + "/abcLink.mp4"));
    EXPECT_EQ(RepairFileManager::findFilesInSaveFolder(folder, "abc"), QStringList{folder + "/abcTemp.mp4"});
    // A missing folder reads as an empty one, so callers need no check of their own before
    // searching.
    EXPECT_TRUE(RepairFileManager::findFilesInSaveFolder(root.filePath("none"), "abc").isEmpty());
    EXPECT_TRUE(RepairFileManager::searchFolderFiles(root.filePath("none")).isEmpty());
    // A lone link to a folder is not followed.
    const QString lone = root.filePath("lone");
    ASSERT_TRUE(QDir().mkpath(lone));
    ASSERT_TRUE(QFile::link(folder, lone + "/link"));
    // A single inner folder is normally entered, as the ZIP cases show. A link in that position
    // must not lead the search out into another folder.
    EXPECT_TRUE(RepairFileManager::searchFolderFiles(lone).isEmpty());
}

// ---- Early answers and the restart ---------------------------------------------------------------

struct RestartCase
{
    const char* name;
    bool video;
    qint64 firstReply;
    bool firstWrites;
    bool late;                  // the first reply comes 3 s after the request
    // When empty, the first answer must end the call and one request is expected in total.
    std::optional<qint64> secondReply; // set: a restart is expected
    bool secondWrites;
    // The text expected afterwards. "old" is the value set in SetUp, so it means that the call did
    // not touch the code.
    QString errorCode;
    int resultCount;
};

class RestartTest : public EngineFixture, public ::testing::WithParamInterface<RestartCase>
{
};

// An answer without a usable result that comes soon after the request makes the engine terminate
// the service, pause and send the same request once more. The same answer three seconds later ends
// the call. The test steps through these stages by moving the test clock.
TEST_P(RestartTest, RestartsOnlyAfterAnEarlyAnswerWithoutResult)
{
    const RestartCase& c = GetParam();
    const QString method = c.video ? repairVideo : repairImage;
    const QString release = root.filePath("release");
    QJsonObject first{{"reply", QJsonArray{c.firstReply}}};
    if (c.firstWrites)
        first["write"] = QJsonArray{"${arg1}"};
    // The fake holds its answer until this file exists, which lets the clock move between the
    // request and the reply.
    if (c.late)
        first["holdUntil"] = release;
    script({{method, first}});
    const QString src = source(c.video ? "clip.mp4" : "beach.png");
    // The call blocks on the test clock, so it runs on another thread while this one moves the
    // time. The captured locals stay alive because done.get() is reached before they go out of
    // scope.
    auto done = runAsync([&] { return c.video ? engine().repairVideo(src) : engine().extractMultiImage(src); });

    if (c.late) {
        // The request has to be out before the clock moves; otherwise the three seconds would pass
        // before the engine began measuring and the answer would still count as early.
        ASSERT_TRUE(eventually([&] { return recorded(method).size() == 1; }));
        advanceWhenWaiting(3s);
        touch(release);
    }
    if (c.secondReply) {
        // The terminate request marks that the engine has chosen to restart. The new script must
        // be in place before the clock passes the pause, since the second request follows right
        // after it.
        ASSERT_TRUE(eventually([&] { return recorded("terminateService").size() == 1; }));
        QJsonObject second{{"reply", QJsonArray{*c.secondReply}}};
        if (c.secondWrites)
            second["write"] = QJsonArray{"${arg1}"};
        script({{method, second}});
        advanceWhenWaiting(5s); // the pause before the service is initialised again
    }
    ASSERT_TRUE(isReady(done));
    const auto results = done.get();
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->size(), c.resultCount);
    // A first failure that was followed by a restart leaves no trace here; the text belongs to the
    // second attempt if that failed early as well.
    EXPECT_EQ(GABuriedManager::defaultManager().repairErrorCode(), c.errorCode);
    // The card's cause comes from the attempt that ended the call, also where the error text
    // keeps its old value (a late failure).
    const auto failing = [&](qint64 code) { return (c.video ? code < 0 : quint64(code) > 1) ? code : 0; };
    // The two kinds judge codes differently. A video code fails below zero, so 2 gives 0 here and
    // -5 stays -5. An image code fails above 1; the cast to unsigned turns negative codes into
    // huge numbers, so they fail too.
    EXPECT_EQ(engine().lastRepairFailureCode(), c.secondReply ? failing(*c.secondReply) : failing(c.firstReply));

    const auto requests = recorded(method);
    // Has to stop the test on a wrong count, because the checks below index the second request.
    ASSERT_EQ(requests.size(), c.secondReply ? 2 : 1);
    EXPECT_EQ(recorded("terminateService").size(), c.secondReply ? 1 : 0);
    if (c.secondReply) {
        // Same source and output path, through a new process.
        EXPECT_EQ(requests[1].value("args"), requests[0].value("args"));
        EXPECT_NE(requests[1].value("pid"), requests[0].value("pid"));
    }
    EXPECT_TRUE(crashes->list().isEmpty()); // the requested exit is no crash
}

// A late failure keeps "old" as text. Video code 2 with a file is a success, while image code 2
// restarts even with a file. In that image row the second attempt writes nothing, yet one result
// is expected: both attempts share the output path, so the file left by the first is found once
// the second answers 1. Code 0 without a file also counts as an early answer without result.
INSTANTIATE_TEST_SUITE_P(
    Replies, RestartTest,
    ::testing::Values(RestartCase{"image_2_late_no_restart", false, 2, false, true, std::nullopt, false, "old", 0},
                      RestartCase{"image_2_early_restart_2_again", false, 2, false, false, 2, false, "2", 0},
                      RestartCase{"image_0_without_file_early_restart_succeeds", false, 0, false, false, 0, true, "old", 1},
                      RestartCase{"image_1_with_file_success", false, 1, true, false, std::nullopt, false, "old", 1},
                      RestartCase{"image_2_with_file_restarts", false, 2, true, false, 1, false, "old", 1},
                      RestartCase{"video_2_with_file_success", true, 2, true, false, std::nullopt, false, "old", 1},
                      RestartCase{"video_minus5_early_twice", true, -5, false, false, -5, false, "-5", 0},
                      RestartCase{"video_minus5_late_no_restart", true, -5, false, true, std::nullopt, false, "old", 0}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// ---- Error codes -------------------------------------------------------------------------------

struct CodeCase
{
    const char* name;
    Op op;
    QString method;
    QString source;
    qint64 reply;
    bool advanced;
};

class ErrorCodeTest : public EngineFixture, public ::testing::WithParamInterface<CodeCase>
{
};

// Checks that the reply code outranks whatever lies in the save folder, and that the code ends up
// in the store of the right kind of call.
TEST_P(ErrorCodeTest, FailureCodeIsKeptAsTextAndNothingIsReturned)
{
    const CodeCase& c = GetParam();
    // A file under the save name must not turn a failure into a success.
    script({{c.method, QJsonObject{{"reply", QJsonArray{c.reply}}, {"write", QJsonArray{c.advanced ? "${arg2}" : "${arg1}"}}}}});
    const QString src = source(c.source);
    // The sample takes the extension of the source, so both files are of the same type. Quick
    // calls drop it.
    const auto results = c.op(src, source("sample." + QFileInfo(c.source).suffix(), "sample"));
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->isEmpty());
    GABuriedManager& ga = GABuriedManager::defaultManager();
    EXPECT_EQ(c.advanced ? ga.proRepairErrorCode() : ga.repairErrorCode(), QString::number(c.reply));
    // Quick and advanced repairs keep separate error texts. The one that was not used must still
    // hold the value from SetUp.
    EXPECT_EQ(c.advanced ? ga.repairErrorCode() : ga.proRepairErrorCode(), "old");
    EXPECT_EQ(engine().lastRepairFailureCode(), c.reply);
}

// Audio treats 2 as a failure although a quick video accepts it, so one shared success test for
// the kinds would break this row or the video one.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorCodeTest,
    ::testing::Values(CodeCase{"audio_minus1", quick(&RepairFileManager::repairAudio), repairAudio, "song.mp3", -1, false},
                      CodeCase{"audio_2", quick(&RepairFileManager::repairAudio), repairAudio, "song.mp3", 2, false},
                      CodeCase{"document_minus3", quick(&RepairFileManager::repairDocument), repairDocument, "letter.docx", -3, false},
                      CodeCase{"advanced_image_minus4", advanced(&RepairFileManager::proRepairImage), proRepairImage, "beach.jpg", -4, true},
                      CodeCase{"advanced_audio_minus2", advanced(&RepairFileManager::proRepairAudio), proRepairAudio, "song.wav", -2, true}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

struct EmptySuccessCase
{
    const char* name;
    Op op;
    QString method;
    QString source;
    QJsonObject rule;
};

class EmptySuccessTest : public EngineFixture, public ::testing::WithParamInterface<EmptySuccessCase>
{
};

// The opposite of the error code test: the code reports success but there is no file with content
// to hand over, and the call must not return the bare output path.
TEST_P(EmptySuccessTest, ReplyZeroWithoutAFileIsAFailure)
{
    const EmptySuccessCase& c = GetParam();
    script({{c.method, c.rule}});
    const auto results = c.op(source(c.source), source("sample." + QFileInfo(c.source).suffix(), "sample"));
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->isEmpty());
}

// A file of zero bytes is treated like no file at all, for audio and for documents.
INSTANTIATE_TEST_SUITE_P(
    Replies, EmptySuccessTest,
    ::testing::Values(EmptySuccessCase{"audio_no_file", quick(&RepairFileManager::repairAudio), repairAudio, "song.MP3", QJsonObject{{"reply", QJsonArray{0}}}},
                      EmptySuccessCase{"audio_empty_file", quick(&RepairFileManager::repairAudio), repairAudio, "song.MP3", QJsonObject{{"writeEmpty", QJsonArray{"${arg1}"}}}},
                      EmptySuccessCase{"advanced_audio_no_file", advanced(&RepairFileManager::proRepairAudio), proRepairAudio, "song.wav", QJsonObject{{"reply", QJsonArray{0}}}},
                      EmptySuccessCase{"document_empty_file", quick(&RepairFileManager::repairDocument), repairDocument, "a.pdf", QJsonObject{{"writeEmpty", QJsonArray{"${arg1}"}}}}),
    [](const ::testing::TestParamInfo<EmptySuccessCase>& info) { return std::string(info.param.name); });

// A service may add to the name it was given. Asked for "…Temp.pdf" it writes "…Temp(1).pdf" here,
// and the document search still finds it because it goes by the stem and not by the exact path.
TEST_F(EngineFixture, DocumentResultNamedByItsStemCounts)
{
    script({{repairDocument, QJsonObject{{"write", QJsonArray{"${arg1:base}(1).pdf"}}}}});
    const auto results = engine().repairDocument(source("a.pdf"));
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1);
    EXPECT_TRUE(results->first().endsWith("Temp(1).pdf"));
}

// ---- Time limits -------------------------------------------------------------------------------

struct LimitCase
{
    const char* name;
    Op op;
    RepairFileType type;
    QString method;
    QString source;
    std::chrono::seconds limit;
    // Whether reaching the limit also tears down the service connection: true in the quick rows,
    // false in the advanced ones.
    bool dropsConnection;
};

class LimitTest : public EngineFixture, public ::testing::WithParamInterface<LimitCase>
{
};

// Checks the limit from both sides by stopping the clock one second short of it. For the 40 s
// image call, 39 s must leave it waiting and the fortieth must end it.
TEST_P(LimitTest, SilentServiceEndsTheCallAtItsLimit)
{
    const LimitCase& c = GetParam();
    script({{c.method, QJsonObject{{"never", true}}}});
    const QString src = source(c.source);
    // The source doubles as its own sample, which satisfies the advanced calls without another
    // file.
    auto done = runAsync([&] { return c.op(src, src); });
    // The clock stays still until the request has arrived, so the time advanced below is counted
    // from the wait for the reply.
    ASSERT_TRUE(eventually([&] { return recorded(c.method).size() == 1; }));
    advanceWhenWaiting(c.limit - 1s);
    // These 100 ms are real time, a short chance for a call that ended too early to show itself.
    EXPECT_FALSE(isReady(done, 100ms));
    // Taken while the call is still waiting. After the limit a quick call has dropped its manager,
    // and the connection could no longer be reached through the engine.
    std::shared_ptr<RepairServiceManager> manager;
    switch (c.type) {
    case VideoRepair: manager = engine().videoService(); break;
    case PhotoRepair: manager = engine().imageService(); break;
    case DocumentRepair: manager = engine().documentService(); break;
    default: manager = engine().audioService(); break;
    }
    ASSERT_NE(manager, nullptr);
    // Holding the connection itself lets its state be checked after the engine has let go of the
    // manager.
    const auto connection = manager->connectionToService();
    advanceWhenWaiting(1s);
    ASSERT_TRUE(isReady(done));
    const auto results = done.get();
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->isEmpty());
    std::shared_ptr<RepairServiceManager> after;
    switch (c.type) {
    case VideoRepair: after = engine().videoService(); break;
    case PhotoRepair: after = engine().imageService(); break;
    case DocumentRepair: after = engine().documentService(); break;
    default: after = engine().audioService(); break;
    }
    // A quick call gives up the stuck service, so the next call starts with a new connection. An
    // advanced call keeps both manager and connection, which means its late reply can still
    // arrive.
    if (c.dropsConnection) {
        EXPECT_EQ(after, nullptr);
        EXPECT_TRUE(connection->isInvalidated());
    } else {
        EXPECT_EQ(after, manager);
        EXPECT_FALSE(connection->isInvalidated());
    }
}

// The quick limits differ by kind, while the advanced calls share 900 s. Video has the same limit
// both ways, so its two rows differ only in what happens to the connection.
INSTANTIATE_TEST_SUITE_P(
    Calls, LimitTest,
    ::testing::Values(LimitCase{"image_40s", quick(&RepairFileManager::extractMultiImage), PhotoRepair, repairImage, "a.jpg", 40s, true},
                      LimitCase{"video_900s", quick(&RepairFileManager::repairVideo), VideoRepair, repairVideo, "a.mp4", 900s, true},
                      LimitCase{"audio_60s", quick(&RepairFileManager::repairAudio), AudioRepair, repairAudio, "a.mp3", 60s, true},
                      LimitCase{"document_180s", quick(&RepairFileManager::repairDocument), DocumentRepair, repairDocument, "a.docx", 180s, true},
                      LimitCase{"advanced_video_900s", advanced(&RepairFileManager::proRepairVideo), VideoRepair, proRepairVideo, "a.mp4", 900s, false},
                      LimitCase{"advanced_image_900s", advanced(&RepairFileManager::proRepairImage), PhotoRepair, proRepairImage, "a.jpg", 900s, false},
                      LimitCase{"advanced_document_900s", advanced(&RepairFileManager::proRepairDocument), DocumentRepair, proRepairDucument, "a.docx", 900s, false},
                      LimitCase{"advanced_audio_900s", advanced(&RepairFileManager::proRepairAudio), AudioRepair, proRepairAudio, "a.mp3", 900s, false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// ---- Stops, crashes and late replies ------------------------------------------------------------

struct StopCase
{
    const char* name;
    // May contain "${tmp}", which the test fills in itself, next to the argument marks that the
    // fake expands.
    QString write; // what the service has written when the stop comes
    bool expectResult;
};

class VideoStopTest : public EngineFixture, public ::testing::WithParamInterface<StopCase>
{
};

// A stop can come at different stages of the service's work. What matters is where the file lies:
// one at the output path is finished and returned, one still in the service's own folder is not.
TEST_P(VideoStopTest, StopBeforeAnyReplyReturnsOnlyAFinishedFile)
{
    const QString serviceTemp = Paths::temporaryDirectory() + "/VideoRepairDataTmp/";
    // The request is never answered, so the stop must end the wait. "${tmp}" is replaced before
    // the script is sent; the argument marks stay in for the fake.
    script({{repairVideo, QJsonObject{{"never", true}, {"write", QJsonArray{QString(GetParam().write).replace("${tmp}", serviceTemp)}}}}});
    const QString src = source("clip.mp4");
    auto done = runAsync([&] { return engine().repairVideo(src); });
    ASSERT_TRUE(eventually([&] { return recorded(repairVideo).size() == 1; }));
    // The fake records a request before it writes: let it finish writing first.
    const QString out = onlyArg(repairVideo, 1);
    // Repeats the fake's expansion with the recorded output path, so that the test can watch for
    // the same file.
    const QString written = QString(GetParam().write).replace("${tmp}", serviceTemp).replace("${arg1:name}", QFileInfo(out).fileName()).replace("${arg1}", out);
    // The "nothing_written" row points into a folder that does not exist. No file will appear
    // there, and waiting for one would fail the row.
    if (!written.contains(".never/")) {
        ASSERT_TRUE(eventually([&] { return QFileInfo(written).size() > 0; }));
    }
    // What the list page's stop does: wake the waiter, then drop the kind's connection.
    engine().signalAndReplaceRepairSemaphore();
    // Follows the signal, which has already released the waiter. The dropped connection then
    // leaves nothing that could answer the old request.
    engine().killServer(VideoRepair);
    ASSERT_TRUE(isReady(done)); // no clock advance: the stop alone ends the wait
    const auto results = done.get();
    ASSERT_TRUE(results.has_value());
    if (GetParam().expectResult)
        EXPECT_EQ(*results, QStringList{onlyArg(repairVideo, 1)});
    else
        EXPECT_TRUE(results->isEmpty());
    EXPECT_EQ(contents(src), QByteArray("damaged holiday bytes"));
}

INSTANTIATE_TEST_SUITE_P(Stops, VideoStopTest,
                         ::testing::Values(StopCase{"partial_still_in_service_folder", "${tmp}${arg1:name}", false},
                                           StopCase{"finished_file_in_place", "${arg1}", true},
                                           StopCase{"nothing_written", "${arg1}.never/x", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A stopped image call ends early and without a file, which looks just like the case that triggers
// a restart. The absence of a terminate request shows that the engine tells them apart.
TEST_F(EngineFixture, StopEndsAQuickImageCallAndDoesNotRestartIt)
{
    script({{repairImage, QJsonObject{{"never", true}}}});
    const QString src = source("a.jpg");
    auto done = runAsync([&] { return engine().extractMultiImage(src); });
    ASSERT_TRUE(eventually([&] { return recorded(repairImage).size() == 1; }));
    engine().signalAndReplaceRepairSemaphore();
    engine().killServer(PhotoRepair);
    ASSERT_TRUE(isReady(done));
    EXPECT_TRUE(done.get()->isEmpty());
    EXPECT_TRUE(recorded("terminateService").isEmpty());
}

// The file is written before the process aborts, so the call can return it although no reply came.
// The clock is not moved, so the broken connection alone must end the wait.
TEST_F(EngineFixture, CrashDuringQuickVideoReturnsWhatTheServiceFinishedWithoutWaitingForTheLimit)
{
    script({{repairVideo, QJsonObject{{"abort", true}, {"write", QJsonArray{"${arg1}"}}}}});
    const QString src = source("clip.mp4");
    auto done = runAsync([&] { return engine().repairVideo(src); });
    ASSERT_TRUE(isReady(done));
    EXPECT_EQ(*done.get(), QStringList{onlyArg(repairVideo, 1)});
    // The crash is reported separately from the end of the call and may come a little later, hence
    // the polling.
    EXPECT_TRUE(eventually([&] { return crashes->list() == QStringList{"VideoRepairService"}; }));
}

TEST_F(EngineFixture, CrashDuringAdvancedImageEndsItsWaitAtOnce)
{
    script({{proRepairImage, QJsonObject{{"abort", true}}}});
    const QString src = source("a.jpg");
    auto done = runAsync([&] { return engine().proRepairImage(src, src, false); });
    ASSERT_TRUE(isReady(done));
    EXPECT_TRUE(done.get()->isEmpty());
    // A crash brings no reply code, so there is nothing to store and the earlier text stays.
    EXPECT_EQ(GABuriedManager::defaultManager().proRepairErrorCode(), "old");
}

// An advanced call that runs into its limit keeps the connection, so its answer can come while the
// next call is waiting on the same service. The two replies are released one at a time to produce
// exactly that overlap.
TEST_F(EngineFixture, LateAdvancedReplyStaysOutOfTheNextCall)
{
    const QString firstRelease = root.filePath("release1");
    const QString secondRelease = root.filePath("release2");
    // Scripted as a full success with a file, the most tempting answer for the second call to pick
    // up by mistake.
    script({{proRepairVideo, QJsonObject{{"reply", QJsonArray{0}}, {"write", QJsonArray{"${arg2}"}}, {"holdUntil", firstRelease}}}});
    const QString src = source("clip.mp4");
    auto first = runAsync([&] { return engine().proRepairVideo(src, src, false); });
    ASSERT_TRUE(eventually([&] { return recorded(proRepairVideo).size() == 1; }));
    advanceWhenWaiting(RepairFileManager::proRepairTimeLimit);
    ASSERT_TRUE(isReady(first));
    EXPECT_TRUE(first.get()->isEmpty());

    // The second request fails with 7, a code that the first reply does not carry, so the stored
    // text shows whose answer was used.
    script({{proRepairVideo, QJsonObject{{"reply", QJsonArray{7}}, {"holdUntil", secondRelease}}}});
    auto second = runAsync([&] { return engine().proRepairVideo(src, src, false); });
    ASSERT_TRUE(eventually([&] { return recorded(proRepairVideo).size() == 2; }));
    // Has to exist before the first reply is released, or the dropped reply could pass uncounted.
    DroppedReplies dropped;
    touch(firstRelease); // the first call's success arrives now, for nobody
    ASSERT_TRUE(eventually([&] { return dropped.seen() == 1; }));
    // The stale reply has been counted as dropped by now, so an immediate look is enough to see
    // that it did not wake the second call.
    EXPECT_FALSE(isReady(second, 0ms));
    touch(secondRelease);
    ASSERT_TRUE(isReady(second));
    EXPECT_TRUE(second.get()->isEmpty()); // the first call's file is not the second's
    EXPECT_EQ(GABuriedManager::defaultManager().proRepairErrorCode(), "7");
    const auto requests = recorded(proRepairVideo);
    // Each call asks for its own output path, which keeps the first call's late file out of the
    // second call's search.
    EXPECT_NE(requests[0].value("args").toArray().at(2), requests[1].value("args").toArray().at(2));
}
