// What the menu items that reach a server or a web page do when the build configures one that
// fails, and when its address is a ".invalid" placeholder.
#include "AppDelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <QeFeedback/VyFConfigManager.h>
#include <QeFeedback/VyFFeedback.h>
#include <QeFeedback/VyFFeedbackWindow.h>
#include <Renovo/VyTConfigManager.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "RecordingServices.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace std::chrono_literals;

// Records like the others, but the update check and the feedback window are the real ones.
class ServerServices : public RecordingServices {
public:
    void startCheckUpdate(UpdateManager& update, bool automatic) override
    {
        RecordingServices::startCheckUpdate(update, automatic);
        ShellServices::startCheckUpdate(update, automatic);
    }
    void showFeedBack() override
    {
        RecordingServices::showFeedBack();
        ShellServices::showFeedBack();
    }
};

// Every text the visible windows show.
QStringList visibleTexts()
{
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window) && !label->text().isEmpty())
                texts.append(label->text());
        }
    }
    return texts;
}

enum class Outcome { Message, OpensLink, Disabled };

struct ServerCase {
    const char* name;
    const char* item;    // the menu item's object name
    bool configured;     // a fake server that fails, or the ".invalid" placeholder
    Outcome outcome;
    const char* expected; // the message shown, or the path of the link opened
    const char* request;  // the path the configured server must have been asked, if any
};

class ServerPlaceholderTest : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_server.isListening());
        m_server.setHandler([](const FakeHttp::Request&) { return FakeHttp::Response{500, R"({"error": "down"})"}; });
        writeBundle(GetParam().configured ? m_server.baseURL() : QString());
        VyTConfigManager::shared().resetForTesting();
        VyFConfigManager::shared().setServerURL(QString()); // the bundle's address

        m_clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(m_clock);
        m_services = std::make_shared<ServerServices>();
        AppDelegate::setServices(m_services);
        Utilities::setCurrentSheet(nullptr);
        m_window.resize(960, 640);
        m_window.show();
        Utilities::setMainWindow(&m_window);
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->installMenu(m_window);
        // Launched, with the automatic update check made a second later.
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        TestSupport::flushEvents();
        m_clock->advance(1000ms);
        TestSupport::flushEvents();
    }
    void TearDown() override
    {
        if (auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet()))
            alert->closeAction();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<QDialog*>(window))
                window->close();
        }
        TestSupport::flushEvents();
        m_delegate.reset();
        TestSupport::flushEvents();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        AppDelegate::setServices(nullptr);
        VyTConfigManager::shared().resetForTesting();
        Bundle::setRootDirectory(TestSupport::buildRoot());
        DispatchClock::setCurrent(nullptr);
    }

    // The build's bundle with its addresses pointed at the fake server, or left as shipped.
    void writeBundle(const QString& server)
    {
        const QString shipped = TestSupport::buildRoot() + QStringLiteral("/share/mendquill");
        const QString bundle = m_root.path() + QStringLiteral("/share/mendquill");
        ASSERT_TRUE(QDir().mkpath(bundle));
        for (const QString& name : QDir(shipped).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name == QLatin1String("Info.json"))
                continue;
            ASSERT_TRUE(QFile::link(shipped + QLatin1Char('/') + name, bundle + QLatin1Char('/') + name));
        }
        QFile in(shipped + QStringLiteral("/Info.json"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject info = QJsonDocument::fromJson(in.readAll()).object();
        ASSERT_TRUE(info.value(QStringLiteral("GuideURL")).toString().contains(QStringLiteral(".invalid")));
        if (!server.isEmpty()) {
            info.insert(QStringLiteral("GuideURL"), server + QStringLiteral("/guide?from=app"));
            info.insert(QStringLiteral("FacebookURL"), server + QStringLiteral("/share?from=app"));
            info.insert(QStringLiteral("FeedbackServerURL"), server);
            info.insert(QStringLiteral("UpdateServerURL"), server);
        }
        QFile out(bundle + QStringLiteral("/Info.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(info).toJson());
        out.close();
        Bundle::setRootDirectory(m_root.path());
    }

    QAction* item(const char* name) const { return m_window.findChild<QAction*>(QLatin1String(name)); }

    QTemporaryDir m_root;
    FakeHttp::Server m_server;
    QMainWindow m_window;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<ServerServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_P(ServerPlaceholderTest, UserIsToldPlainlyOrTheItemIsDisabled)
{
    const ServerCase c = GetParam();
    // The automatic update check has run and says nothing, whatever came of it.
    ASSERT_TRUE(m_services->has("startCheckUpdate(true)"));
    EXPECT_TRUE(visibleTexts().filter(QStringLiteral("update"), Qt::CaseInsensitive).isEmpty());

    QAction* action = item(c.item);
    ASSERT_NE(action, nullptr) << c.item;
    if (c.outcome == Outcome::Disabled) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_TRUE(m_services->only({"openUrl"}).isEmpty());
        EXPECT_EQ(m_server.requestCount(), 0);
        return;
    }
    ASSERT_TRUE(action->isEnabled());
    // The automatic update check asks a configured server too, and its request may still be on its
    // way: it is counted before the item's own.
    if (c.request && c.configured && QByteArray(c.request) == "/update") {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_server.requestsTo(QString::fromUtf8(c.request)).isEmpty(); }));
    }
    const qsizetype asked = c.request ? m_server.requestsTo(QString::fromUtf8(c.request)).size() : 0;
    action->trigger();

    if (c.outcome == Outcome::OpensLink) {
        // The link as the bundle gives it, with the version added.
        const QStringList opened = m_services->only({"openUrl"});
        ASSERT_EQ(opened.size(), 1);
        const QString prefix = QStringLiteral("openUrl(%1%2?from=app").arg(m_server.baseURL(), QLatin1String(c.expected));
        EXPECT_TRUE(opened.first().startsWith(prefix)) << opened.first().toStdString();
        return;
    }

    if (VyFFeedbackWindow* feedback = VyFFeedback::currentWindow(); feedback && c.configured) {
        // A configured server: the user writes and sends, the server fails.
        feedback->emailField()->setText(QStringLiteral("user@example.com"));
        feedback->messageField()->setPlainText(QStringLiteral("The video has no sound."));
        feedback->submit();
    }
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return visibleTexts().contains(expected); }))
        << visibleTexts().join(QLatin1Char('|')).toStdString();
    if (c.request) {
        EXPECT_EQ(m_server.requestsTo(QString::fromUtf8(c.request)).size(), asked + 1);
    } else {
        EXPECT_EQ(m_server.requestCount(), 0);
        EXPECT_EQ(VyFFeedback::currentWindow(), nullptr); // no window to type into in vain
    }
}

INSTANTIATE_TEST_SUITE_P(
    MenuItems, ServerPlaceholderTest,
    ::testing::Values(
        ServerCase{"update_failing_server", "updateMenuBtn", true, Outcome::Message,
                   "Could not check for updates. Please try again later.", "/update"},
        ServerCase{"update_placeholder", "updateMenuBtn", false, Outcome::Message,
                   "Checking for updates is not available in this version.", nullptr},
        ServerCase{"feedback_failing_server", "feedbackMenuBtn", true, Outcome::Message,
                   "Your feedback could not be sent. Please try again later.", "/feedback"},
        ServerCase{"feedback_placeholder", "feedbackMenuBtn", false, Outcome::Message,
                   "Feedback is not available in this version.", nullptr},
        ServerCase{"help_configured", "helpMenuBtn", true, Outcome::OpensLink, "/guide", nullptr},
        ServerCase{"help_placeholder", "helpMenuBtn", false, Outcome::Disabled, nullptr, nullptr},
        ServerCase{"support_configured", "supportMenuBtn", true, Outcome::OpensLink, "/guide", nullptr},
        ServerCase{"support_placeholder", "supportMenuBtn", false, Outcome::Disabled, nullptr, nullptr},
        ServerCase{"share_configured", "shareMenuBtn", true, Outcome::OpensLink, "/share", nullptr},
        ServerCase{"share_placeholder", "shareMenuBtn", false, Outcome::Disabled, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
