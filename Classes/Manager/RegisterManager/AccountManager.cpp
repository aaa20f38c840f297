/*
 * Connects the older account module (KM_User) to the rest of the program. The first call of
 * shared() passes the module its settings and window look and then subscribes to its status and
 * notifications. From there a status change runs through observeValueForKeyPath to the stored
 * block, while analytics notifications end in VyAsyncGALog. The mutex covers the customization
 * pointer and the block; account data is read from KM_User on each call.
 */
#include "Manager/RegisterManager/AccountManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <Kestmod/KM_Customization.h>
#include <Kestmod/KM_User.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/VyLog.h>

#include "Bundle.h"
#include "Manager/RegisterManager/QeNewAccountManager.h"
#include "NotificationCenter.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/QeLog.h"

AccountManager& AccountManager::shared()
{
    static AccountManager manager;
    return manager;
}

AccountManager::AccountManager()
{
    // The values are handed over before the observers go in, so no status change is passed on from
    // here until server, product and machine are set.
    initDefaultSetup();
    addObserver();
}

QString AccountManager::serverPath(bool regional, const QString& logFolder)
{
    QFile hidden(logFolder + QStringLiteral("/com.quennard.Kestmod/.config.json"));
    // The empty check comes first because an empty folder would turn the name into an absolute
    // path at the file system root. A file that cannot be opened leads to the production choice
    // below.
    if (!logFolder.isEmpty() && hidden.open(QIODevice::ReadOnly)) {
        const QJsonObject config = QJsonDocument::fromJson(hidden.readAll()).object();
        // Only the presence of the key counts: {"isTest": false} selects the test server too, and
        // it wins over the regional choice. Text that is not a JSON object gives an empty object
        // and falls through.
        if (!config.isEmpty() && config.contains(QStringLiteral("isTest")))
            return InfoPlistModel::stringForKey(QStringLiteral("AccountTestServerURL"));
    }
    return InfoPlistModel::stringForKey(regional ? QStringLiteral("AccountRegionalServerURL")
                                                 : QStringLiteral("AccountServerURL"));
}

void AccountManager::initDefaultSetup()
{
    const QString path = serverPath(InfoPlistModel::siteTag().contains(QLatin1String("KWT")), VyLog::shared().logPath());
    VyLog::shared().writeData(QStringLiteral("accountServerPath : %1").arg(path));
    KM_User& user = KM_User::shareUser();
    user.setServerPath(path);
    user.setProduct_name(Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString());
    user.setPid(InfoPlistModel::pid());
    // macUUID() is a static forward, so asking for the machine value does not create the newer
    // account manager.
    user.setComputerID(macUUID());
    setupDefaultUI();
}

void AccountManager::setupDefaultUI()
{
    auto customization = KM_Customization::defaultCustomization();
    {
        // The lock is held just to store the pointer, so the module calls below run without it and
        // customization() does not wait for them.
        std::lock_guard lock(m_mutex);
        m_customization = customization;
    }
    KM_User::shareUser().setLoginWindow_UICustomization(customization);
    KM_User::shareUser().setAccountCenterWindow_UICustomization(customization);
    const QVariant theme = QVariant::fromValue(ColorRepair::themeColor().name());
    customization->setValue(QStringLiteral("tintColor"), theme);
    customization->setValue(QStringLiteral("loginWindow_showProductInfoView"), true);
    customization->setValue(QStringLiteral("loginWindow_productInfoImage"), QStringLiteral("account.left"));
    customization->setValue(QStringLiteral("errorDialog_titleBarBackground"), QStringLiteral("#ffffff"));
    customization->setValue(QStringLiteral("loginButton_cornerRadius"), 16);
    customization->setValue(QStringLiteral("loginWindow_linkColor"), theme);
    customization->setValue(QStringLiteral("loginWindow_link2ContactUs"), InfoPlistModel::supportURL().toString());
    customization->setValue(QStringLiteral("brellwickCloseWindow"), false);
    customization->setValue(QStringLiteral("loadingTextColor"), theme);
    customization->setValue(QStringLiteral("loadingIcon"), QStringLiteral("register_loading"));
    customization->setValue(QStringLiteral("successTextColor"), theme);
    customization->setValue(QStringLiteral("successIcon"), QStringLiteral("account_login"));
    customization->setValue(QStringLiteral("refreshColor"), theme);
    customization->setValue(QStringLiteral("refreshIcon"), QStringLiteral("refresh"));
}

void AccountManager::addObserver()
{
    // The lambdas keep a plain pointer to this object and rely on the one instance being a
    // function-local static.
    KM_User::shareUser().observeLoginStatus(
        [this](int newValue, int oldValue) { observeValueForKeyPath(QStringLiteral("loginStatus"), newValue, oldValue); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(KM_USERMOD_EVENTTRACKING_NOTIFICATION,
                       [this](const QString&, const QVariantMap& userInfo, const void*) { eventTracking(userInfo); });
    center.addObserver(KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION,
                       [this](const QString&, const QVariantMap&, const void*) { userDidLoginSuccess(); });
}

void AccountManager::observeValueForKeyPath(const QString& keyPath, int newValue, int)
{
    if (keyPath != QLatin1String("loginStatus"))
        return;
    // The low byte decides: 1 gives true, 0 gives false, and 256 (0x100) gives false as well
    // because its low byte is 0.
    const bool flag = (newValue & 0xff) != 0;
    // The getter returns a copy taken under the mutex, so the block runs unlocked and may itself
    // call setLoginStatusChangedBlock without a deadlock. An unset block is empty and is skipped.
    if (const StatusChangedBlock block = loginStatusChangedBlock())
        block(flag);
}

void AccountManager::eventTracking(const QVariantMap& userInfo)
{
    const QString category = userInfo.value(KM_USERMOD_EVENTTRACKING_CATAGORY).toString();
    const QString action = userInfo.value(KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION).toString();
    const QString label = userInfo.value(KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL).toString();
    QeLogInfo(QStringLiteral("Account System GA C:%1 A:%2 L:%3").arg(category, action, label));
    // The log line above is written even for an event without a category, which then goes no
    // further.
    if (!category.isEmpty())
        VyAsyncGALog(category, action, label);
}

void AccountManager::userDidLoginSuccess()
{
    // A manual login is reported as one fixed event; the notification's user information is not
    // looked at.
    VyAsyncGALog(QStringLiteral("MyAccount"), QStringLiteral("MyAccount_popup"), QStringLiteral("Automatic"));
}

std::shared_ptr<KM_Customization> AccountManager::customization() const
{
    std::lock_guard lock(m_mutex);
    return m_customization;
}

void AccountManager::setLoginStatusChangedBlock(StatusChangedBlock block)
{
    std::lock_guard lock(m_mutex);
    m_loginStatusChangedBlock = std::move(block);
}

AccountManager::StatusChangedBlock AccountManager::loginStatusChangedBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_loginStatusChangedBlock;
}

void AccountManager::initializeUser()
{
    KM_User::shareUser().initializeUser();
}

void AccountManager::login()
{
    KM_User::shareUser().showLoginWindow();
}

QString AccountManager::email() const
{
    return KM_User::shareUser().userInfo().value(QStringLiteral("email")).toString();
}

void AccountManager::show()
{
    // Exactly 1 counts as signed in here, and any other status leads to the login window.
    if (KM_User::shareUser().loginStatus() == 1)
        KM_User::shareUser().showAccountCenterWindow();
    else
        KM_User::shareUser().showLoginWindow();
}

QString AccountManager::macUUID()
{
    return QeNewAccountManager::macUUID();
}
