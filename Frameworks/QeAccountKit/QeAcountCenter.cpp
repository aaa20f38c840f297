/*
 * Stores the application's account settings and handlers, and supplies the AccountServiceClient
 * overrides with login fields, secret store name, links and window style. Everything lies in one
 * Settings struct behind m_settingsMutex. Calls to the application follow one pattern: copy the
 * handler under the lock, release it, then call the copy if there is one. Sign-in changes take
 * this path from the handler added in the constructor, link clicks through clickLink() and
 * analytics events through reportGa().
 */
#include "QeAcountCenter.h"

#include <QCoreApplication>

#include "Bundle.h"

// Guarded as a whole by m_settingsMutex. The three handlers start empty, so each has to be tested
// before it is called.
struct QeAcountCenter::Settings {
    QString serverPath, productName, pid, brandId, clientId, clientSecret, cacheScope, redirect, computerId;
    bool oldFunctionDiff = false;
    bool testEnvironment = false;
    LinkHandler links;
    GaBridge ga;
    StatusCallback status;
};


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
            // Copied so that the callback runs without the lock; it may then call the accessors
            // here, which lock the same non-recursive mutex.
            std::lock_guard lock(m_settingsMutex);
            callback = m_settings->status;
        }
        // Both arguments come from the one flag: (true, 1) after signing in, (false, 0) after
        // signing out.
        if (callback)
            callback(isLogin, isLogin ? 1 : 0);
    });
}

// Each pair locks for one read or write only. Two settings changed one after the other can
// therefore be seen half done by another thread, which is why they belong to set-up.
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
    // Tells only whether a secret is set; its text leaves this class through loginFields().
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
        // The copy lets the handler use the accessors, or even replace itself with
        // setClickCbsUrl(), while it is running.
        handler = m_settings->links;
    }
    // Calling an empty std::function throws, so a click without a registered handler is dropped
    // here. The parameter passed is an invalid QVariant.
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
        // Same pattern as clickLink(): the bridge runs without the lock, and without a bridge the
        // event is dropped.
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
    // Fetched once, so that the fields below come from one copy of the user and not from several
    // reads.
    const User u = user();
    return {{"uid", u.uid},           {"access_token", u.token}, {"stid", u.stid},
            {"first_name", u.firstName}, {"last_name", u.lastName}, {"username", u.userName},
            {"head_pic", u.headPic},  {"email", u.email}};
}

QString QeAcountCenter::getUserEmail() const
{
    return email();
}


QJsonObject QeAcountCenter::loginFields() const
{
    // Uses the members directly, because getters such as pid() would lock the mutex a second time
    // and deadlock. One lock also covers the whole set. A value that was not set still goes in, as
    // an empty text.
    std::lock_guard lock(m_settingsMutex);
    return QJsonObject{{"client_id", m_settings->clientId},
                       {"client_secret", m_settings->clientSecret},
                       {"brand_id", m_settings->brandId},
                       {"pid", m_settings->pid},
                       {"computer_id", m_settings->computerId}};
}

QString QeAcountCenter::secretService() const
{
    // The bundle identifier separates applications, and the suffix keeps this sign-in apart from
    // KM_User's, which ends in ".kestmod".
    return Bundle::bundleIdentifier() + QStringLiteral(".account");
}

QList<AccountWindowLink> QeAcountCenter::windowLinks() const
{
    // Translates on each call, so the titles follow the translator installed at that time.
    const auto text = [](const char* source) { return QCoreApplication::translate("QeAcountCenter", source); };
    // The numbers reach the application's link handler unchanged through clickLink(), so they must
    // stay as they are when entries are added or reordered.
    return {{0, text("Terms")}, {1, text("Privacy")}, {3, text("Account guide")}, {4, text("Feedback")}};
}

AccountWindowStyle QeAcountCenter::windowStyle() const
{
    AccountWindowStyle style;
    // Only the radius is set; the other style fields keep their defaults.
    style.buttonCornerRadius = 16;
    return style;
}
