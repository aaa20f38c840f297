/*
 * Turns account requests into HTTP calls and their answers into changes of the signed-in state
 * held by the base class. A user record arrives either from the service or from the secret store,
 * passes the same strict JSON parser, and is then handed to signIn or updateUser. Successful
 * answers are written back to the store, so a later initializeUser can restore them, while a
 * logout or a 401 on refresh clears both memory and store. The window is reached only through an
 * installed presenter, which keeps this code free of any widget.
 */
#include "AccountServiceClient.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "Bundle.h"
#include "SecretStore.h"
#include "URLSession.h"

namespace {

// The whole record is kept as one value under this key, so a new sign-in replaces the previous
// one.
const QString kSessionKey = QStringLiteral("session");

QString text(const char* source)
{
    return QCoreApplication::translate("AccountServiceClient", source);
}

// Strict: every field present must be a string; the token is required when asked for.
std::optional<StandInAccountManager::User> userFromJson(const QByteArray& bytes, bool needToken)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    bool ok = true;
    // A missing or null field becomes an empty string, but a wrong type spoils the whole record:
    // {"uid": null} gives an empty uid, {"uid": 7} makes the parser return nothing.
    auto field = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return QString();
        if (!value.isString())
            ok = false;
        return value.toString();
    };
    StandInAccountManager::User user;
    user.uid = field("uid");
    user.token = field("access_token");
    user.stid = field("stid");
    user.firstName = field("first_name");
    user.lastName = field("last_name");
    user.userName = field("username");
    user.headPic = field("head_pic");
    user.email = field("email");
    if (!ok || (needToken && user.token.isEmpty()))
        return std::nullopt;
    return user;
}

// The keys must match those read by userFromJson, since the stored record is parsed by it on the
// next run.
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

QByteArray bearer(const QString& token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace

QString AccountServiceClient::unreachableText()
{
    return text("The account service cannot be reached. Please try again later.");
}

void AccountServiceClient::setSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(m_storeMutex);
    m_store = std::move(store);
}

std::shared_ptr<SecretStore> AccountServiceClient::secretStore()
{
    std::lock_guard lock(m_storeMutex);
    // Created on first use because secretService() is answered by the derived module and cannot be
    // called while this base is being constructed. Setting a null store brings the default back at
    // the next call. Callers get their own shared pointer, so a store replaced meanwhile lives
    // until they are done with it.
    if (!m_store)
        m_store = SecretStore::keychain(secretService());
    return m_store;
}

void AccountServiceClient::storeSignIn(const User& user)
{
    // Without a secret service the sign-in simply lives for this run.
    secretStore()->write(kSessionKey, userToJson(user), {});
}

void AccountServiceClient::forgetSignIn()
{
    secretStore()->remove(kSessionKey, {});
}

void AccountServiceClient::initializeUser()
{
    secretStore()->read(kSessionKey, [this](SecretStore::Status status, const QByteArray& secret) {
        // A sign-in made before the stored one is delivered wins and is not overwritten.
        if (status != SecretStore::Status::Done || loginStatus() == 1)
            return;
        const std::optional<User> stored = userFromJson(secret, true);
        // A record that does not parse or has no token can never sign anybody in, so it is removed
        // rather than tried again at each start.
        if (!stored) {
            forgetSignIn();
            return;
        }
        // The stored values count as signed in at once, before the service has confirmed them.
        // This must come before refresh(), which takes its token from the signed-in user and
        // returns early without one.
        signIn(*stored);
        refresh();
    });
}

void AccountServiceClient::login(const QString& email, const QString& password,
                                 std::function<void(const QString&)> done)
{
    // The module's fields go in first, so the e-mail and password inserted afterwards win over
    // fields of the same name.
    QJsonObject body = loginFields();
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/login"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto task = URLSession::dataTask(request, [this, done](const URLResponse& response) {
        QString error;
        // The order matters: a status code means something only once there is an answer, and the
        // 401 and 403 cases need their own text before the general failure takes them. A 200 whose
        // body has no usable token still counts as a failed sign-in.
        if (!response.hasAnswer()) {
            error = response.failure == URLResponse::Failure::Cancelled ? response.errorText : unreachableText();
        } else if (response.statusCode == 401 || response.statusCode == 403) {
            error = text("The e-mail address or the password is not correct.");
        } else if (!response.isSuccess()) {
            error = text("Signing in failed. Please try again later.");
        } else if (const std::optional<User> signedIn = userFromJson(response.body, true)) {
            // Change handlers run inside signIn, so they have finished before the record is stored
            // and before done is called.
            signIn(*signedIn);
            storeSignIn(*signedIn);
        } else {
            error = text("Signing in failed. Please try again later.");
        }
        if (done)
            done(error);
    });
    task->resume();
}

void AccountServiceClient::refresh()
{
    const User current = user();
    if (current.token.isEmpty())
        return;
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/user"));
    request.headers = {{"Authorization", bearer(current.token)}, {"Accept", "application/json"}};
    // The token is captured to tell, when the answer comes, whether it still belongs to the
    // current sign-in.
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
        // This answer carries no token, so none is demanded; the one in use is put back below, or
        // updateUser would replace it with an empty string.
        std::optional<User> fresh = userFromJson(response.body, false);
        if (!fresh)
            return;
        fresh->token = token;
        // False means nobody is signed in any more, and storing then would bring the ended sign-in
        // back on the next run.
        if (updateUser(*fresh))
            storeSignIn(*fresh);
    });
    task->resume();
}

void AccountServiceClient::logout()
{
    const User current = user();
    if (loginStatus() != 1)
        return;
    URLRequest request;
    request.url = QUrl(serverPath() + QStringLiteral("/api/v1/logout"));
    request.method = "POST";
    request.headers = {{"Authorization", bearer(current.token)}};
    // Nobody waits for the answer: the user is signed out locally even if the service cannot be
    // reached. The header already holds the token, which signOut() wipes.
    URLSession::dataTask(request, [](const URLResponse&) {})->resume();
    signOut();
    forgetSignIn();
}

namespace {
// A static inside a function is built on first use, so the presenter can be installed from another
// file's static initialiser, whatever order the files are initialised in.
AccountServiceClient::WindowPresenter& windowPresenter()
{
    static AccountServiceClient::WindowPresenter presenter;
    return presenter;
}
} // namespace

void AccountServiceClient::setWindowPresenter(WindowPresenter presenter) { windowPresenter() = std::move(presenter); }

void AccountServiceClient::show()
{
    // Counted before the presenter is looked up, so requests count even when no window can open.
    countWindowShown();
    if (windowPresenter())
        windowPresenter()(*this, m_window);
}
