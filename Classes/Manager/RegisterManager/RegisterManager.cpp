#include "Manager/RegisterManager/RegisterManager.h"

#include <chrono>

#include <Kestmod/KestmodAccountManager.h>

#include "Dispatch.h"
#include "Manager/RegisterManager/QeNewAccountManager.h"
#include "NotificationCenter.h"
#include "Utilities/InfoPlistModel.h"

namespace {

void postChangeAfter(std::chrono::milliseconds delay)
{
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
{
    m_older = InfoPlistModel::siteTag().contains(QLatin1String("KWT"));
    if (m_older) {
        KestmodAccountManager::shared().addChangeHandler([](bool) { postChangeAfter(std::chrono::milliseconds(1000)); });
    } else {
        QeNewAccountManager::shared().setLoginStatusChangedBlock(
            [](bool, int) { postChangeAfter(std::chrono::milliseconds(500)); });
    }
}

void RegisterManager::checkRegisterInfo()
{
    std::call_once(m_checked, [this] {
        if (!m_older)
            QeNewAccountManager::shared().initializeUser();
    });
}

bool RegisterManager::isLogin() const
{
    return m_older ? KestmodAccountManager::shared().isLogin() : QeNewAccountManager::shared().isLogin();
}

void RegisterManager::show()
{
    if (m_older)
        KestmodAccountManager::shared().showLoginWindow();
    else
        QeNewAccountManager::shared().show();
}

QString RegisterManager::registeredEmail() const
{
    if (!isLogin())
        return {};
    return m_older ? KestmodAccountManager::shared().email() : QeNewAccountManager::shared().email();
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
