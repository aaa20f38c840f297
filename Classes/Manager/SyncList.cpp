/*
 * Folds repeated change notices into one queued changed() signal; m_pending clears before
 * emitting, so a notice during the signal queues another.
 */
#include "Manager/SyncList.h"

#include "Model/SharedObject.h"

SyncListNotifier::SyncListNotifier()
{
    moveToMainThread(this);
}

void SyncListNotifier::notifyChanged()
{
    if (m_pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}
