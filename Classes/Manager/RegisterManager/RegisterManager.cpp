/*
 * Gives the program one set of account calls over two back ends. The constructor picks the back
 * end from the site tag, and the calls then branch on m_older. Status changes travel the other
 * way, from the back end's block through a delay to a notification.
 */
#include "Manager/RegisterManager/RegisterManager.h"

#include <chrono>

#include <Kestmod/KM_User.h>

#include "Dispatch.h"
#include "Manager/RegisterManager/AccountManager.h"
#include "Manager/RegisterManager/QeNewAccountManager.h"
#include "NotificationCenter.h"
#include "Utilities/InfoPlistModel.h"

namespace {

void postChangeAfter(std::chrono::milliseconds delay)
{
    // Each report queues its own post, so two changes in quick succession lead to two
    // notifications; nothing is merged.
    DispatchQueue::main().asyncAfter(delay, [] {
        NotificationCenter::defaultCenter().post(QStringLiteral("RegisterChangeNotification"));
    });
}

QString orEmpty(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

RegisterManager& RegisterManager::defaultManager()
{
    static RegisterManager manager;
    return manager;
}

RegisterManager::RegisterManager()
    : RegisterManager(InfoPlistModel::siteTag())
{
}

std::unique_ptr<RegisterManager> RegisterManager::createForSiteTag(const QString& siteTag)
{
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<RegisterManager>(new RegisterManager(siteTag));
}

RegisterManager::RegisterManager(const QString& siteTag)
{
    m_older = siteTag.contains(QLatin1String("KWT"));
    if (m_older) {
        // The block captures nothing and so does not depend on how long this facade lives.
        AccountManager::shared().setLoginStatusChangedBlock([](bool) { postChangeAfter(std::chrono::milliseconds(1000)); });
    } else {
        QeNewAccountManager::shared().setLoginStatusChangedBlock(
            [](bool, int) { postChangeAfter(std::chrono::milliseconds(500)); });
    }
}

void RegisterManager::checkRegisterInfo()
{
    // Parallel callers wait until the first has finished. The flag belongs to this object, so
    // another facade initialises its back end again.
    std::call_once(m_checked, [this] {
        if (m_older)
            AccountManager::shared().initializeUser();
        else
            QeNewAccountManager::shared().initializeUser();
    });
}

bool RegisterManager::isLogin() const
{
    return m_older ? KM_User::shareUser().loginStatus() == 1 : QeNewAccountManager::shared().isLogin();
}

void RegisterManager::show()
{
    if (m_older)
        AccountManager::shared().show();
    else
        QeNewAccountManager::shared().show();
}

QString RegisterManager::registeredEmail() const
{
    if (!isLogin())
        return {};
    return m_older ? AccountManager::shared().email() : QeNewAccountManager::shared().email();
}

QString RegisterManager::userID() const
{
    return m_older ? QString(QLatin1String("")) : orEmpty(QeNewAccountManager::shared().userID());
}

QString RegisterManager::userToken() const
{
    return m_older ? QString(QLatin1String("")) : orEmpty(QeNewAccountManager::shared().userToken());
}

QString RegisterManager::stid() const
{
    return m_older ? QString(QLatin1String("")) : orEmpty(QeNewAccountManager::shared().stid());
}
