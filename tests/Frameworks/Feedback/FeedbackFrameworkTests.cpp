/*
 * Checks where feedback and uploads may be sent, and what the form and the upload call make of the
 * server's answers. The server address lives in one shared configuration object, so the fixtures
 * that change it clear it again afterwards. The form and upload tests point it at a fake server
 * inside the test process, which can answer only while the test's thread handles events. Form
 * tests therefore wait on that thread for a state, while upload calls block on a worker until the
 * answer has come.
 */
#include <QeFeedback/VyFConfigManager.h>
#include <QeFeedback/VyFFeedback.h>
#include <QeFeedback/VyFFeedbackWindow.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <ZuDizudor/VyTButton.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "TestSupport.h"

#include <atomic>
#include <thread>

namespace {

// One address and the endpoint expected from it. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct EndpointCase {
    const char* name;
    const char* server;
    const char* expected; // nullptr: refused
};

class FeedbackEndpointTest : public ::testing::TestWithParam<EndpointCase> {
protected:
    // Clearing the address goes back to the built-in one, so no case leaves its server to the next
    // test.
    void TearDown() override { VyFConfigManager::shared().setServerURL(QString()); }
};

TEST_P(FeedbackEndpointTest, OnlySecureOrLoopbackServersAreUsed)
{
    VyFConfigManager::shared().setServerURL(QString::fromUtf8(GetParam().server));
    const QUrl url = VyFConfigManager::shared().endpoint("/feedback");
    if (GetParam().expected)
        EXPECT_EQ(url.toString(), GetParam().expected);
    else
        EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
}

// The base path ends in a slash and the endpoint starts with one, yet they join with a single
// slash. Plain http is accepted for the numeric loopback address but not for the name localhost,
// and an address ending in .invalid is refused even with https.
INSTANTIATE_TEST_SUITE_P(
    Servers, FeedbackEndpointTest,
    ::testing::Values(EndpointCase{"https", "https://feedback.example.com", "https://feedback.example.com/feedback"},
                      EndpointCase{"httpsWithBasePath", "https://example.com/api/", "https://example.com/api/feedback"},
                      EndpointCase{"loopbackHttp", "http://127.0.0.1:8080", "http://127.0.0.1:8080/feedback"},
                      EndpointCase{"plainHttpElsewhere", "http://feedback.example.com", nullptr},
                      EndpointCase{"localhostName", "http://localhost:8080", nullptr},
                      EndpointCase{"invalidPlaceholder", "https://feedback.mendquill.invalid", nullptr},
                      EndpointCase{"credentialsInAddress", "https://user:pw@example.com", nullptr},
                      EndpointCase{"ftp", "ftp://example.com", nullptr},
                      EndpointCase{"garbage", "not a url", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeedbackConfig, ShippedServerIsAPlaceholderSoNothingLeavesTheMachine)
{
    // Cleared first, so that the built-in address is looked at and not one set by another test.
    VyFConfigManager::shared().setServerURL(QString());
    EXPECT_TRUE(VyFConfigManager::shared().serverURL().endsWith(".invalid"));
    EXPECT_TRUE(VyFConfigManager::shared().endpoint("/upload").isEmpty());
}

// Opens the real feedback window against the fake server. A fatal failure in SetUp skips the test
// body, so the tests can use m_window without checking it.
class FeedbackWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isListening());
        VyFConfigManager::shared().setServerURL(m_server.baseURL());
        VyFConfigManager::shared().setProductID("4242");
        VyFFeedback::show();
        m_window = VyFFeedback::currentWindow();
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        // The pointer is null if the window has already been destroyed during the test.
        if (m_window)
            m_window->close();
        // Deferred deletions wait for an event loop. Sending them here destroys what the close
        // left behind before the next test asks for the current window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VyFConfigManager::shared().setServerURL(QString());
    }

    void fill(const QString& email, const QString& message)
    {
        m_window->emailField()->setText(email);
        m_window->messageField()->setPlainText(message);
    }

    FakeHttp::Server m_server;
    // The test does not own the window; QPointer turns null when Qt destroys it.
    QPointer<VyFFeedbackWindow> m_window;
};

// SetUp has already shown the window, so this is the second call, and it must find the first one's
// window again.
TEST_F(FeedbackWindowTest, ShowKeepsOneWindow)
{
    VyFFeedback::show();
    EXPECT_EQ(VyFFeedback::currentWindow(), m_window.data());
}

struct ValidityCase {
    const char* name;
    const char* email;
    const char* message;
    bool enabled;
};

// FeedbackWindowTest already derives from testing::Test. TestWithParam would bring in a second
// copy of that base, so only the parameter interface is added.
class FeedbackValidityTest : public FeedbackWindowTest, public ::testing::WithParamInterface<ValidityCase> {};

TEST_P(FeedbackValidityTest, SubmitIsOnOnlyWithAnEmailAndAMessage)
{
    fill(GetParam().email, GetParam().message);
    // Read without running the event loop, so the button has to follow the text immediately.
    EXPECT_EQ(m_window->submitButton()->isEnabled(), GetParam().enabled);
}

// Each refused row breaks one rule and keeps the other field valid. The last message has only
// spaces and a line break, so it counts as empty although its length is not 0.
INSTANTIATE_TEST_SUITE_P(Inputs, FeedbackValidityTest,
                         ::testing::Values(ValidityCase{"both", "ann@example.org", "It froze", true},
                                           ValidityCase{"emptyEmail", "", "It froze", false},
                                           ValidityCase{"noAt", "ann.example.org", "It froze", false},
                                           ValidityCase{"noDomainDot", "ann@example", "It froze", false},
                                           ValidityCase{"twoAts", "ann@@example.org", "It froze", false},
                                           ValidityCase{"blankMessage", "ann@example.org", "  \n ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeedbackWindowTest, SubmitPostsItsJsonAndShowsSuccess)
{
    fill("ann@example.org", "The repair of my video stopped at 40%");
    // A real click, which a disabled button would ignore, so this also depends on the filled form
    // having enabled it.
    QTest::mouseClick(m_window->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_window->state() == VyFFeedbackWindow::State::Succeeded; }));
    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttp::Request request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/feedback");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("pid").toString(), "4242");
    EXPECT_EQ(body.value("email").toString(), "ann@example.org");
    EXPECT_EQ(body.value("message").toString(), "The repair of my video stopped at 40%");
    // Compared with the bundle's own value, so that a new version number does not break the test.
    EXPECT_EQ(body.value("version").toString(), Bundle::objectForInfoDictionaryKey("CFBundleShortVersionString").toString());
    // Exactly the four fields checked above: adding another to the report makes this fail.
    EXPECT_EQ(body.size(), 4);
}

TEST_F(FeedbackWindowTest, ServerErrorShowsTheFailureAndKeepsTheText)
{
    // Replaces the server's usual answer for this test; the request itself still arrives.
    m_server.setHandler([](const FakeHttp::Request&) { return FakeHttp::Response{500, "oops"}; });
    fill("ann@example.org", "Keep me");
    m_window->submit();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_window->state() == VyFFeedbackWindow::State::Failed; }));
    // Only the presence of a message is checked, so its wording can change freely.
    EXPECT_FALSE(m_window->statusLabel()->text().isEmpty());
    EXPECT_EQ(m_window->messageField()->toPlainText(), "Keep me");
    EXPECT_EQ(m_window->emailField()->text(), "ann@example.org");
    EXPECT_TRUE(m_window->submitButton()->isEnabled()) << "the user can try again";
}

TEST_F(FeedbackWindowTest, NoConfiguredServerFailsWithoutARequest)
{
    // Changed after the window opened, so the address has to be looked up when submitting.
    VyFConfigManager::shared().setServerURL("https://feedback.example.invalid");
    fill("ann@example.org", "Hello");
    m_window->submit();
    // Checked without waiting: with no usable address the failure is set before submit returns.
    EXPECT_EQ(m_window->state(), VyFFeedbackWindow::State::Failed);
    EXPECT_EQ(m_server.requestCount(), 0);
}

// --- uploads ---------------------------------------------------------------------------------

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        VyFConfigManager::shared().setServerURL(m_server.baseURL());
    }
    void TearDown() override { VyFConfigManager::shared().setServerURL(QString()); }

    // Runs the upload on a worker while this thread serves the fake server.
    int uploadFromWorker(const QString& path, bool remove)
    {
        // The start value is neither a success nor one of the results expected here.
        std::atomic<int> result{1000};
        std::atomic<bool> done{false};
        // The lambda uses the locals by reference, so the thread must be joined before this
        // function returns. done is set last, which means the result is already stored when the
        // wait ends.
        std::thread worker([&] {
            result = VyFFeedback::uploadLargeFile(path, "VideoRepairService", "1700000000.zip", "dev@example.org",
                                                  "77", remove);
            done = true;
        });
        // EXPECT and not ASSERT: after a timeout the join below must still be reached, because
        // destroying a thread that was not joined ends the whole program.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load(); }, 20000));
        worker.join();
        return result;
    }

    QString writeFile(const QByteArray& bytes)
    {
        // The name on disk differs from the one given to the upload, which shows which of the two
        // is sent.
        const QString path = m_dir.path() + "/archive.zip";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The bytes are flushed and the file closed when f goes out of scope, before the caller
        // uses the path.
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    FakeHttp::Server m_server;
};

TEST_F(UploadTest, StreamsTheFileWithItsFieldsAndAnswersZeroOn2xx)
{
    QByteArray content(300000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating. It includes
    // zeros and line breaks, which text handling would damage.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    const QString path = writeFile(content);
    // Success is 0, not the HTTP status; a refusal returns the status itself, as the 503 in the
    // next test shows.
    EXPECT_EQ(uploadFromWorker(path, false), 0);
    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttp::Request request = m_server.requests().first();
    EXPECT_EQ(request.path, "/upload");
    const QList<FakeHttp::Part> parts = FakeHttp::multipartParts(request);
    EXPECT_EQ(FakeHttp::partNamed(parts, "subcatalog").body, "VideoRepairService");
    EXPECT_EQ(FakeHttp::partNamed(parts, "name").body, "1700000000.zip");
    EXPECT_EQ(FakeHttp::partNamed(parts, "email").body, "dev@example.org");
    EXPECT_EQ(FakeHttp::partNamed(parts, "productID").body, "77");
    const FakeHttp::Part file = FakeHttp::partNamed(parts, "file");
    EXPECT_EQ(file.fileName, "1700000000.zip");
    EXPECT_EQ(file.body, content);
    EXPECT_TRUE(QFile::exists(path)) << "removeFile was false";
}

TEST_F(UploadTest, RemovesTheFileOnlyWhenAcceptedAndAskedTo)
{
    const QString path = writeFile("PK");
    m_server.setHandler([](const FakeHttp::Request&) { return FakeHttp::Response{503, "busy"}; });
    // Removal was asked for, but the server did not accept the file, so it must remain for another
    // attempt.
    EXPECT_EQ(uploadFromWorker(path, true), 503);
    EXPECT_TRUE(QFile::exists(path));
    // An empty handler brings back the server's usual answer, which accepts the upload.
    m_server.setHandler({});
    EXPECT_EQ(uploadFromWorker(path, true), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(UploadTest, RefusesTheMainThreadAMissingFileAndAnUnconfiguredServer)
{
    const QString path = writeFile("PK");
    // Called directly on the test's thread. The file exists and the server is set, so the thread
    // is the only reason to refuse.
    EXPECT_EQ(VyFFeedback::uploadLargeFile(path, "s", "n", "e", "p", false), VyFFeedback::uploadOnMainThread);
    EXPECT_EQ(uploadFromWorker(m_dir.path() + "/missing.zip", false), VyFFeedback::uploadUnreadableFile);
    VyFConfigManager::shared().setServerURL("https://upload.example.invalid");
    // The file is still there, as no call asked for its removal, so only the address can be the
    // cause.
    EXPECT_EQ(uploadFromWorker(path, false), VyFFeedback::uploadNoServer);
    // Covers all three calls: each was refused before anything was sent.
    EXPECT_EQ(m_server.requestCount(), 0);
}

} // namespace
