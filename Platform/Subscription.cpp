/*
 * Collects signal connections and disconnects them together on cancel.
 */
#include "Subscription.h"

#include <QObject>

void Subscription::add(QMetaObject::Connection connection)
{
    // Cancelling is final: a connection added afterwards is dropped at once.
    if (m_cancelled) {
        QObject::disconnect(connection);
        return;
    }
    m_connections.append(connection);
}

void Subscription::cancel()
{
    m_cancelled = true;
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
}
