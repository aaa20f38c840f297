#include "Manager/RegisterManager/RegisterManager.h"

#include <chrono>

#include <Kestmod/KestmodAccountManager.h>
#include <QeAccountKit/QeNewAccountManager.h>

#include "Bundle.h"
#include "Dispatch.h"
#include "NotificationCenter.h"

RegisterManager& RegisterManager::defaultManager()
{
    static RegisterManager manager;
    return manager;
}

RegisterManager::RegisterManager()
{
    const QString siteTag = Bundle::objectForInfoDictionaryKey(QStringLiteral("SiteTag")).toString();
    m_older = siteTag.contains(QLatin1String("KWT"));
}

void RegisterManager::checkRegisterInfo()
{
    std::call_once(m_checked, [this] {
        const bool older = m_older;
        const auto delay = older ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(500);
        auto onChange = [delay](bool) {
            DispatchQueue::main().asyncAfter(delay, [] {
                NotificationCenter::defaultCenter().post(QStringLiteral("RegisterChangeNotification"));
            });
        };
        if (older)
            KestmodAccountManager::shared().addChangeHandler(onChange);
        else
            QeNewAccountManager::shared().addChangeHandler(onChange);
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
        QeNewAccountManager::shared().showLoginWindow();
}

QString RegisterManager::registeredEmail() const
{
    if (!isLogin())
        return {};
    return m_older ? KestmodAccountManager::shared().email() : QeNewAccountManager::shared().email();
}

QString RegisterManager::stid() const
{
    if (m_older)
        return QString(QLatin1String(""));
    const QString token = QeNewAccountManager::shared().token();
    return token.isNull() ? QString(QLatin1String("")) : token;
}
