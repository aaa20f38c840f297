#include "QeAcountCenter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "Bundle.h"
#include "QeAccountWindow.h"
#include "SecretStore.h"
#include "URLSession.h"

struct QeAcountCenter::Settings {
    QString serverPath, productName, pid, brandId, clientId, clientSecret, cacheScope, redirect, computerId;
    bool oldFunctionDiff = false;
    bool testEnvironment = false;
    LinkHandler links;
    GaBridge ga;
    StatusCallback status;
    std::shared_ptr<SecretStore> store;
};

namespace {

const QString kSessionKey = QStringLiteral("session");

// Strict: every field present must be a string; the token is required when asked for.
std::optional<StandInAccountManager::User> userFromJson(const QByteArray& bytes, bool needToken)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    bool ok = true;
    auto text = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return QString();
        if (!value.isString())
            ok = false;
        return value.toString();
    };
    StandInAccountManager::User user;
    user.uid = text("uid");
    user.token = text("access_token");
    user.stid = text("stid");
    user.firstName = text("first_name");
    user.lastName = text("last_name");
    user.userName = text("username");
    user.headPic = text("head_pic");
    user.email = text("email");
    if (!ok || (needToken && user.token.isEmpty()))
        return std::nullopt;
    return user;
}

QByteArray userToJson(const StandInAccountManager::User& user)
{
    return QJsonDocument(QJsonObject{{"uid", user.uid},
                                     {"access_token", user.token},
                                     {"stid", user.stid},
                                     {"first_name", user.firstName},
                                     {"last_name", user.lastName},
                                     {"username", user.userName},
                                     {"head_pic", user.headPic},
                                     {"email", user.email}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

QeAcountCenter& QeAcountCenter::shareUser()
{
    static QeAcountCenter center;
    return center;
}

QeAcountCenter::QeAcountCenter()
    : m_settings(std::make_unique<Settings>())
{
    addChangeHandler([this](bool isLogin) {
        StatusCallback callback;
        {
            std::lock_guard lock(m_settingsMutex);
            callback = m_settings->status;
        }
        if (callback)
            callback(isLogin, isLogin ? 1 : 0);
    });
}

#define MQ_SETTING(setter, getter, member)                                                         \
    void QeAcountCenter::setter(const QString& value)                                              \
    {                                                                                              \
        std::lock_guard lock(m_settingsMutex);                                                     \
        m_settings->member = value;                                                                \
    }                                                                                              \
    QString QeAcountCenter::getter() const                                                         \
    {                                                                                              \
        std::lock_guard lock(m_settingsMutex);                                                     \
        return m_settings->member;                                                                 \
    }
MQ_SETTING(setServerPath, serverPath, serverPath)
MQ_SETTING(setProduct_name, product_name, productName)
MQ_SETTING(setPid, pid, pid)
MQ_SETTING(setBrand_id, brand_id, brandId)
MQ_SETTING(setClient_id, client_id, clientId)
MQ_SETTING(setCacheScope, cacheScope, cacheScope)
MQ_SETTING(setGoogleRedirectUrL, googleRedirectUrL, redirect)
#undef MQ_SETTING

void QeAcountCenter::setClient_secret(const QString& value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->clientSecret = value;
}

bool QeAcountCenter::hasClientSecret() const
{
    std::lock_guard lock(m_settingsMutex);
    return !m_settings->clientSecret.isEmpty();
}

void QeAcountCenter::setIsOldFunctionDiff(bool value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->oldFunctionDiff = value;
}

bool QeAcountCenter::isOldFunctionDiff() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings->oldFunctionDiff;
}

void QeAcountCenter::setIsTestEnvironment(bool value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->testEnvironment = value;
}

bool QeAcountCenter::isTestEnvironment() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings->testEnvironment;
}

void QeAcountCenter::setComputerID(const QString& value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->computerId = value;
}

void QeAcountCenter::setClickCbsUrl(LinkHandler handler)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->links = std::move(handler);
}

void QeAcountCenter::clickLink(int type)
{
    LinkHandler handler;
    {
        std::lock_guard lock(m_settingsMutex);
        handler = m_settings->links;
    }
    if (handler)
        handler(type, QVariant());
}

void QeAcountCenter::setGaReport(GaBridge bridge)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->ga = std::move(bridge);
}

void QeAcountCenter::reportGa(const QString& eventType, const QString& name, qint64 step, const QString& category,
                              const QString& action, const std::optional<QStringList>& labels)
{
    GaBridge bridge;
    {
        std::lock_guard lock(m_settingsMutex);
        bridge = m_settings->ga;
    }
    if (bridge)
        bridge(eventType, name, step, category, action, labels);
}

void QeAcountCenter::setLoginStatusCallback(StatusCallback callback)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->status = std::move(callback);
}

QVariantMap QeAcountCenter::userInfo() const
{
    if (loginStatus() != 1)
        return {};
    const User u = user();
    return {{"uid", u.uid},           {"access_token", u.token}, {"stid", u.stid},
            {"first_name", u.firstName}, {"last_name", u.lastName}, {"username", u.userName},
            {"head_pic", u.headPic},  {"email", u.email}};
}

QString QeAcountCenter::getUserEmail() const
{
    return email();
}

void QeAcountCenter::setSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->store = std::move(store);
}

std::shared_ptr<SecretStore> QeAcountCenter::secretStore()
{
    std::lock_guard lock(m_settingsMutex);
    if (!m_settings->store)
        m_settings->store = SecretStore::keychain(Bundle::bundleIdentifier() + QStringLiteral(".account"));
    return m_settings->store;
}

void QeAcountCenter::storeSignIn(const User& user)
{
    // Without a secret service the sign-in simply lives for this run.
    secretStore()->write(kSessionKey, userToJson(user), {});
}

void QeAcountCenter::forgetSignIn()
{
    secretStore()->remove(kSessionKey, {});
}

QByteArray QeAcountCenter::bearer(const QString& token) const
{
    return "Bearer " + token.toUtf8();
}

QString QeAcountCenter::unreachableText()
{
    return QStringLiteral("The account service cannot be reached. Please try again later.");
}

void QeAcountCenter::initializeUser()
{
    secretStore()->read(kSessionKey, [this](SecretStore::Status status, const QByteArray& secret) {
        if (status != SecretStore::Status::Done || loginStatus() == 1)
            return;
        const std::optional<User> stored = userFromJson(secret, true);
        if (!stored) {
            forgetSignIn();
            return;
        }
        signIn(*stored);
        refresh();
    });
}

void QeAcountCenter::login(const QString& email, const QString& password, std::function<void(const QString&)> done)
{
    QJsonObject body;
    {
        std::lock_guard lock(m_settingsMutex);
        body = QJsonObject{{"email", email},
                           {"password", password},
                           {"client_id", m_settings->clientId},
                           {"client_secret", m_settings->clientSecret},
                           {"brand_id", m_settings->brandId},
                           {"pid", m_settings->pid},
                           {"computer_id", m_settings->computerId}};
    }
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/login"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto task = URLSession::dataTask(request, [this, done](const URLResponse& response) {
        QString error;
        if (!response.hasAnswer()) {
            error = response.failure == URLResponse::Failure::Cancelled ? response.errorText : unreachableText();
        } else if (response.statusCode == 401 || response.statusCode == 403) {
            error = QStringLiteral("The e-mail address or the password is not correct.");
        } else if (!response.isSuccess()) {
            error = QStringLiteral("Signing in failed. Please try again later.");
        } else if (const std::optional<User> signedIn = userFromJson(response.body, true)) {
            signIn(*signedIn);
            storeSignIn(*signedIn);
        } else {
            error = QStringLiteral("Signing in failed. Please try again later.");
        }
        if (done)
            done(error);
    });
    task->resume();
}

void QeAcountCenter::refresh()
{
    const User current = user();
    if (current.token.isEmpty())
        return;
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/user"));
    request.headers = {{"Authorization", bearer(current.token)}, {"Accept", "application/json"}};
    auto task = URLSession::dataTask(request, [this, token = current.token](const URLResponse& response) {
        if (user().token != token)
            return; // signed out or in again meanwhile
        if (response.hasAnswer() && response.statusCode == 401) {
            signOut();
            forgetSignIn();
            return;
        }
        if (!response.isSuccess())
            return; // the service is away: keep the sign-in until it answers
        std::optional<User> fresh = userFromJson(response.body, false);
        if (!fresh)
            return;
        fresh->token = token;
        if (updateUser(*fresh))
            storeSignIn(*fresh);
    });
    task->resume();
}

void QeAcountCenter::logout()
{
    const User current = user();
    if (loginStatus() != 1)
        return;
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/logout"));
    request.method = "POST";
    request.headers = {{"Authorization", bearer(current.token)}};
    URLSession::dataTask(request, [](const URLResponse&) {})->resume();
    signOut();
    forgetSignIn();
}

void QeAcountCenter::show()
{
    countWindowShown();
    if (!m_window)
        m_window = new QeAccountWindow(*this);
    m_window->refresh();
    m_window->show();
    m_window->raise();
}

QeAccountWindow* QeAcountCenter::window() const
{
    return m_window;
}
