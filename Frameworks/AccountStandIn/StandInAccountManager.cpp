/*
 * Keeps one user record and a login flag behind a mutex and tells registered handlers when the
 * flag is set or cleared. Getters return copies taken under the lock, so a caller's value stays
 * valid after a sign-out. State changes finish and release the lock before notify() runs.
 */
#include "StandInAccountManager.h"

bool StandInAccountManager::isLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin;
}

QString StandInAccountManager::email() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin ? m_user.email : QString();
}

QString StandInAccountManager::token() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin ? m_user.token : QString();
}

QString StandInAccountManager::name() const
{
    std::lock_guard lock(m_mutex);
    if (!m_isLogin)
        return QString(QLatin1String(""));
    const QString first = m_user.firstName;
    const QString last = m_user.lastName;
    if (!first.isEmpty() && !last.isEmpty())
        return first + QLatin1Char(' ') + last;
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    return m_user.userName.isEmpty() ? QString(QLatin1String("")) : m_user.userName;
}

QString StandInAccountManager::head_pic() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin && !m_user.headPic.isEmpty() ? m_user.headPic : QString(QLatin1String(""));
}

int StandInAccountManager::loginStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin ? 1 : 0;
}

StandInAccountManager::User StandInAccountManager::user() const
{
    std::lock_guard lock(m_mutex);
    return m_isLogin ? m_user : User();
}

bool StandInAccountManager::updateUser(const User& user)
{
    std::lock_guard lock(m_mutex);
    // A refresh that arrives after a sign-out must not fill the cleared record again.
    if (!m_isLogin)
        return false;
    m_user = user;
    return true;
}

void StandInAccountManager::countWindowShown()
{
    std::lock_guard lock(m_mutex);
    ++m_windowShownCount;
}

void StandInAccountManager::signIn(const User& user)
{
    {
        std::lock_guard lock(m_mutex);
        m_user = user;
        m_isLogin = true;
    }
    // Outside the block above, because notify() locks the same non-recursive mutex. Signing in
    // over an existing sign-in notifies again.
    notify(true);
}

void StandInAccountManager::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        // A second sign-out stops here, so handlers hear of it once.
        if (!m_isLogin)
            return;
        m_isLogin = false;
        m_user = User();
    }
    notify(false);
}

int StandInAccountManager::windowShownCount() const
{
    std::lock_guard lock(m_mutex);
    return m_windowShownCount;
}

quint64 StandInAccountManager::addChangeHandler(ChangeHandler handler)
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and count up, so a removed handler's id is not given to another.
    const quint64 id = m_nextHandler++;
    m_handlers.emplace_back(id, std::move(handler));
    return id;
}

void StandInAccountManager::removeChangeHandler(quint64 id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_handlers, [id](const auto& entry) { return entry.first == id; });
}

void StandInAccountManager::notify(bool isLogin)
{
    std::vector<std::pair<quint64, ChangeHandler>> handlers;
    {
        std::lock_guard lock(m_mutex);
        // Handlers run from a copy and without the lock, so they may call the getters or add and
        // remove handlers. One removed meanwhile can still get this call.
        handlers = m_handlers;
    }
    for (const auto& entry : handlers)
        entry.second(isLogin);
}
