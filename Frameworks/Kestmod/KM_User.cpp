/*
 * Holds the settings of the older sign-in and turns them into what the AccountServiceClient
 * overrides return: login fields, secret store name, window style and links. Settings and
 * observers sit in one struct behind m_settingsMutex, and methods that need more than a single
 * read take a copy or a shared pointer first and go on without the lock. The handler added in the
 * constructor passes sign-in changes on to the observers, while a manual sign-in goes out through
 * the NotificationCenter.
 */
#include "KM_User.h"

#include "KM_Customization.h"

#include <QCoreApplication>
#include <QUrl>

#include <ZuDizudor/VyTDarkMode.h>

#include "Bundle.h"
#include "NotificationCenter.h"
#include "Workspace.h"

// Guarded as a whole by m_settingsMutex. Both customisations are null until set, so readers have
// to check them.
struct KM_User::Settings {
    QString serverPath, productName, pid, computerId;
    std::shared_ptr<KM_Customization> loginCustomization, centerCustomization;
    std::vector<LoginStatusObserver> observers;
};

KM_User& KM_User::shareUser()
{
    // Built on the first call; C++ makes this initialisation thread-safe, so two threads calling
    // at once still get one object.
    static KM_User user;
    return user;
}

KM_User::KM_User()
    : m_settings(std::make_unique<Settings>())
{
    addChangeHandler([this](bool isLogin) {
        std::vector<LoginStatusObserver> observers;
        {
            // The list is copied under the lock and called without it. The mutex is not recursive,
            // so an observer that reads pid() or adds another observer would otherwise deadlock.
            // An observer added during a round is first called at the next change.
            std::lock_guard lock(m_settingsMutex);
            observers = m_settings->observers;
        }
        // The old value is not stored but taken as the opposite of the new one: signing in gives
        // (1, 0), signing out gives (0, 1).
        for (const auto& observer : observers)
            observer(isLogin ? 1 : 0, isLogin ? 0 : 1);
    });
}

// Getters return by value, so the copy is made while the lock is still held and a setter on
// another thread cannot disturb it.
#define MQ_SETTING(setter, getter, member)                                                         \
    void KM_User::setter(const QString& value)                                                     \
    {                                                                                              \
        std::lock_guard lock(m_settingsMutex);                                                     \
        m_settings->member = value;                                                                \
    }                                                                                              \
    QString KM_User::getter() const                                                                \
    {                                                                                              \
        std::lock_guard lock(m_settingsMutex);                                                     \
        return m_settings->member;                                                                 \
    }
MQ_SETTING(setServerPath, serverPath, serverPath)
MQ_SETTING(setProduct_name, product_name, productName)
MQ_SETTING(setPid, pid, pid)
MQ_SETTING(setComputerID, computerID, computerId)
#undef MQ_SETTING

void KM_User::setLoginWindow_UICustomization(std::shared_ptr<KM_Customization> value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->loginCustomization = std::move(value);
}

void KM_User::setAccountCenterWindow_UICustomization(std::shared_ptr<KM_Customization> value)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->centerCustomization = std::move(value);
}

std::shared_ptr<KM_Customization> KM_User::loginWindow_UICustomization() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings->loginCustomization;
}

QVariantMap KM_User::userInfo() const
{
    if (loginStatus() != 1)
        return {};
    return {{QStringLiteral("email"), email()}};
}

void KM_User::observeLoginStatus(LoginStatusObserver observer)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings->observers.push_back(std::move(observer));
}

void KM_User::showLoginWindow()
{
    show();
}

void KM_User::showAccountCenterWindow()
{
    show();
}

QJsonObject KM_User::loginFields() const
{
    // Reads the members directly: pid() and the other getters lock the same mutex and would
    // deadlock here.
    std::lock_guard lock(m_settingsMutex);
    return QJsonObject{{"pid", m_settings->pid},
                       {"computer_id", m_settings->computerId},
                       {"product_name", m_settings->productName}};
}

QString KM_User::secretService() const
{
    // The suffix differs from the ".account" of QeAcountCenter, so the two sign-ins of one
    // application are kept under separate names.
    return Bundle::bundleIdentifier() + QStringLiteral(".kestmod");
}

AccountWindowStyle KM_User::windowStyle() const
{
    AccountWindowStyle style;
    // The shared pointer keeps this customisation alive to the end of the method, even if a setter
    // replaces it meanwhile.
    const std::shared_ptr<KM_Customization> customization = loginWindow_UICustomization();
    if (!customization)
        return style;
    const auto color = [&](const char* key) {
        return VyTColor(VyTDarkMode::colorFromHexString(customization->value(QString::fromLatin1(key)).toString()));
    };
    style.tint = color("tintColor");
    style.linkColor = color("loginWindow_linkColor");
    bool ok = false;
    // A missing or non-numeric value leaves ok false and the style keeps its default radius. So
    // does -1, while 0 is accepted.
    const double radius = customization->value(QStringLiteral("loginButton_cornerRadius")).toDouble(&ok);
    if (ok && radius >= 0)
        style.buttonCornerRadius = radius;
    // A missing flag reads as false, so an image is taken over only when the flag is set, even if
    // an image value exists.
    if (customization->value(QStringLiteral("loginWindow_showProductInfoView")).toBool())
        style.productImage = customization->value(QStringLiteral("loginWindow_productInfoImage")).toString();
    return style;
}

QList<AccountWindowLink> KM_User::windowLinks() const
{
    const std::shared_ptr<KM_Customization> customization = loginWindow_UICustomization();
    // A missing key gives an invalid QVariant whose text is empty, so "not set" and "set to
    // nothing" both mean no link.
    if (!customization || customization->value(QStringLiteral("loginWindow_link2ContactUs")).toString().isEmpty())
        return {};
    return {{0, QCoreApplication::translate("KM_User", "Contact us")}};
}

void KM_User::clickLink(int type)
{
    const std::shared_ptr<KM_Customization> customization = loginWindow_UICustomization();
    // Type 0 is the number windowLinks() gives to "Contact us"; other types are ignored.
    if (type == 0 && customization)
        Workspace::openUrl(QUrl(customization->value(QStringLiteral("loginWindow_link2ContactUs")).toString()));
}

void KM_User::didSignInManually()
{
    NotificationCenter::defaultCenter().post(KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION, {}, this);
}
