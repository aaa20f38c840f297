/*
 * Downloads pairs of preview images, one decoded and one enhanced, from a local HTTP server that
 * picks its answer by path prefix. The table test runs each pair to its completion, releases held
 * answers and waits for the transfers to drain before it checks the outcome, the files left behind
 * and the logged failures. The other test covers cancelling and a folder that cannot be created.
 * Log lines reach the fixture through an observer installed for the length of each test.
 */
#include "Manager/Request/Request.h"

#include "../../fakes/FakeHttpServer.h"
#include "CloudTransfersTestSupport.h"
#include "Dispatch.h"
#include "URLSession.h"
#include "Utilities/QeLogSetup.h"

namespace {

using Kind = Api::NetworkError::Kind;

class RequestCloudEnhancePreviewFrameTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        QeLog::setLineObserver([this](QeLog::Level, const QString& line) { m_lines.append(line); });
    }
    void TearDown() override
    {
        // The observer captures `this`, so it has to go before the fixture is destroyed; a later
        // log line would otherwise append to a dead list.
        QeLog::setLineObserver({});
        CloudAPIFixture::TearDown();
    }
    QString url(const QString& path) const { return m_server.baseURL() + path; }
    int failureLines() const
    {
        // Counts since the last m_lines.clear(); the marker text must match the logged line
        // exactly.
        return int(std::count_if(m_lines.begin(), m_lines.end(), [](const QString& l) { return l.contains("[downloadPreviewFrame] request failure"); }));
    }

    // Paths: "/ok/..." answers an image, "/missing/..." 404, "/empty/..." an empty 200,
    // "/held/..." an image only when the test releases it.
    FakeHttp::Server m_server{[](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        r.contentType = "image/png";
        // The body repeats the request path, so a stored file shows which address it came from.
        r.body = "image:" + request.path.toUtf8();
        if (request.path.startsWith("/missing"))
            r.status = 404;
        else if (request.path.startsWith("/empty"))
            r.body = {};
        else if (request.path.startsWith("/held"))
            r.hold = true;
        return r;
    }};
    QStringList m_lines;
};

} // namespace

TEST_F(RequestCloudEnhancePreviewFrameTest, PairsEndInOneOutcome)
{
    // Frame numbers are padded to four digits, so 7 gives "0007" while 12345 keeps its five, and
    // the extension follows the address, with png when it has none. A failed pair may still leave
    // a file: "enhanced-404" keeps the decoded image, and "enhanced-empty" expects 0005.png
    // although that answer had no body.
    const struct {
        const char* name;
        qint64 frame;
        const char* decoded;
        const char* enhanced;
        const char* decodedName;  // nullptr: no file stays
        const char* enhancedName; // nullptr: no file stays
        std::optional<Kind> kind;
        const char* text; // custom only
        // True when the completion must run before the call itself returns, as for the refused
        // frame number 0.
        bool atOnce;
    } rows[] = {
        {"both-stored", 7, "/ok/d/frame.jpg", "/ok/e/frame.webp", "0007.jpg", "0007.webp", std::nullopt, nullptr, false},
        {"no-extension-is-png", 12345, "/ok/d/frame", "/ok/e/frame", "12345.png", "12345.png", std::nullopt, nullptr, false},
        {"enhanced-404", 3, "/ok/d/a.png", "/missing/e/a.png", "0003.png", nullptr, Kind::serverError, nullptr, false},
        {"both-fail", 4, "/missing/d/a.png", "/missing/e/a.png", nullptr, nullptr, Kind::serverError, nullptr, false},
        {"enhanced-empty", 5, "/held/d/a.png", "/empty/e/a.png", nullptr, "0005.png", Kind::custom, "云增强预览图片下载后为空", false},
        {"frame-zero", 0, "/ok/d/a.png", "/ok/e/a.png", nullptr, nullptr, Kind::custom, "云增强预览帧序号无效", true},
    };
    for (const auto& row : rows) {
        QTemporaryDir folders;
        const QString decodedFolder = folders.filePath("decoded");
        // Neither level of this path exists yet, so the download has to create the parent folder
        // too.
        const QString enhancedFolder = folders.filePath("deep/enhanced");
        m_lines.clear();
        int completions = 0;
        bool returned = false;
        bool inside = false;
        std::optional<Api::NetworkError> error;
        std::optional<CloudEnhancePreviewFrameDownloadResult> result;
        Request::downloadCloudEnhancePreviewFrame(QUrl(url(row.decoded)), QUrl(url(row.enhanced)), row.frame, decodedFolder, enhancedFolder,
                                                  [&](const Api::Result<CloudEnhancePreviewFrameDownloadResult>& r) {
                                                      ++completions;
                                                      // `returned` turns true only after the call is back,
                                                      // so finding it false here means the completion ran
                                                      // inside the call.
                                                      inside = !returned;
                                                      if (r.isSuccess())
                                                          result = r.value();
                                                      else
                                                          error = r.error();
                                                  });
        returned = true;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return completions > 0; })) << row.name;
        // Both transfers end (the held one once released); a second report would come with them.
        m_server.releaseHeld();
        // The completion refers to locals of this iteration, so no transfer may outlive it.
        EXPECT_TRUE(TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; })) << row.name;
        TestSupport::flushEvents();
        EXPECT_EQ(completions, 1) << row.name;
        EXPECT_EQ(inside, row.atOnce) << row.name;
        EXPECT_EQ(error.has_value(), row.kind.has_value()) << row.name;
        if (row.kind) {
            EXPECT_EQ(error->kind, *row.kind) << row.name;
            if (row.text) {
                EXPECT_EQ(error->message, QString::fromUtf8(row.text)) << row.name;
            }
            if (*row.kind == Kind::serverError) {
                EXPECT_EQ(error->code, 404) << row.name;
            }
            // A pair logs one failure even when both halves fail, as in "both-fail". Rows answered
            // at once are left out of this check.
            if (!row.atOnce) {
                EXPECT_EQ(failureLines(), 1) << row.name;
            }
        } else {
            EXPECT_EQ(result->frameNumber, row.frame) << row.name;
            EXPECT_EQ(result->decodedFile, QDir(decodedFolder).filePath(row.decodedName)) << row.name;
            EXPECT_EQ(result->enhancedFile, QDir(enhancedFolder).filePath(row.enhancedName)) << row.name;
            // For the first row this is "image:/ok/e/frame.webp", which would differ if the two
            // images had been swapped.
            EXPECT_EQ(FakeHttp::readAllOf(result->enhancedFile), "image:" + QByteArray(row.enhanced)) << row.name;
        }
        // Hidden files are listed as well, so a leftover dot-named partial file would break the
        // comparison. A folder that was never created lists as empty, which suits rows expecting
        // no file.
        const QStringList decodedFiles = QDir(decodedFolder).entryList(QDir::Files | QDir::Hidden);
        const QStringList enhancedFiles = QDir(enhancedFolder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(decodedFiles, row.decodedName ? QStringList{row.decodedName} : QStringList{}) << row.name;
        EXPECT_EQ(enhancedFiles, row.enhancedName ? QStringList{row.enhancedName} : QStringList{}) << row.name;
    }
}

TEST_F(RequestCloudEnhancePreviewFrameTest, CancelSilencesAndFolderFailuresAnswerAtOnce)
{
    int completions = 0;
    auto handle = Request::downloadCloudEnhancePreviewFrame(QUrl(url("/held/d.png")), QUrl(url("/held/e.png")), 1, m_dir.filePath("d"), m_dir.filePath("e"),
                                                            [&](const auto&) { ++completions; });
    // Both requests must have reached the server first, so that cancel() meets two transfers under
    // way and not ones still to be sent.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requestCount() == 2; }));
    handle->cancel();
    // Cancelling twice must be harmless and still report nothing.
    handle->cancel();
    // The held answers are let go and the event queue is flushed before counting, so a late report
    // would have had its chance to show up.
    m_server.releaseHeld();
    ASSERT_TRUE(TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(completions, 0);

    const QString blocked = m_dir.filePath("blocked");
    // A plain file stands where a parent folder is needed, so "blocked/enhanced" cannot be
    // created.
    writeRaw(blocked, "a file");
    std::optional<Api::NetworkError> error;
    Request::downloadCloudEnhancePreviewFrame(QUrl(url("/ok/d.png")), QUrl(url("/ok/e.png")), 1, m_dir.filePath("fine"), blocked + "/enhanced",
                                              [&](const auto& r) { error = r.error(); });
    // There is no waiting before this check: the error must already be set when the call returns.
    ASSERT_TRUE(error);
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(error->message.startsWith("无法创建云增强预览目录：")) << qPrintable(error->message);
}
