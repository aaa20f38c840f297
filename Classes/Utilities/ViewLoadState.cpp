/*
 * Follows nested preview containers one level at a time, with an event filter on the parent at
 * each level. loadSuccess() makes a LoadStateSubscription, stores it in a static table through
 * setSubscription(), and runs check(), which looks for a child of the wanted class and calls
 * loadSuccess() on that child for the next class down. Child events queue another check(), so a
 * level that appears late is still picked up. The deepest level sends the reply instead of
 * descending.
 */
#include "ViewLoadState.h"

#include <QChildEvent>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace {

const QString kContainer = QStringLiteral("QLPreviewContainerView");
const QString kDisplayBundle = QStringLiteral("QLDisplayBundleContainerView");
const QString kLayerBased = QStringLiteral("QLLayerBasedPreviewContainerView");

QHash<const QWidget*, QPointer<QObject>>& subscriptions()
{
    static QHash<const QWidget*, QPointer<QObject>> table;
    return table;
}

class LoadStateSubscription : public QObject {
public:
    LoadStateSubscription(QWidget* observer, QWidget* view, const QString& className, ViewLoadState::Reply reply)
        : m_observer(observer), m_view(view), m_className(className), m_reply(std::move(reply))
    {
        view->installEventFilter(this);
        // Ends with the observer or with the watched view, whichever goes first.
        if (observer)
            connect(observer, &QObject::destroyed, this, &QObject::deleteLater);
        connect(view, &QObject::destroyed, this, &QObject::deleteLater);
    }

    // Makes the object inert at once, since setSubscription() only schedules its deletion. A
    // check() still waiting in the event loop then finds m_view null and returns.
    void dispose()
    {
        if (m_view)
            m_view->removeEventFilter(this);
        m_view = nullptr;
        m_reply = nullptr;
    }

    void check()
    {
        m_checkPending = false;
        if (!m_view || (m_hadObserver && !m_observer))
            return;
        const QObjectList children = m_view->children();  // a copy: a reply may change them
        bool hasSubviews = false;
        for (QObject* child : children)
            hasSubviews = hasSubviews || child->isWidgetType();
        if (!hasSubviews)
            return;
        for (QObject* child : children) {
            if (!child->isWidgetType() || QString::fromLatin1(child->metaObject()->className()) != m_className)
                continue;
            auto* widget = static_cast<QWidget*>(child);
            // Only the first child of the wanted class is followed. Starting again on it replaces
            // that child's own subscription, so repeated checks do not pile up watches.
            if (m_className == kContainer)
                ViewLoadState::loadSuccess(m_observer, widget, kDisplayBundle, m_reply);
            else if (m_className == kDisplayBundle)
                ViewLoadState::loadSuccess(m_observer, widget, kLayerBased, m_reply);
            else if (m_className == kLayerBased && m_reply)
                m_reply(false);
            break;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
            auto* childEvent = static_cast<QChildEvent*>(event);
            // A widget announces itself while its constructor still runs, before its class is
            // known: look again from the event loop.
            if (childEvent->child()->isWidgetType() && !m_checkPending) {
                // A burst of child events leads to one queued check, which looks at the children
                // as they are by then.
                m_checkPending = true;
                QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_observer;
    // Tells an observer that was null from the start, which is allowed, from one destroyed since,
    // which stops the checks. It is initialised from m_observer and so must stay declared after
    // it.
    const bool m_hadObserver = !m_observer.isNull();
    QPointer<QWidget> m_view;
    QString m_className;
    ViewLoadState::Reply m_reply;
    bool m_checkPending = false;
};

} // namespace

void ViewLoadState::loadSuccess(QWidget* observer, const Reply& reply)
{
    loadSuccess(observer, observer, kContainer, reply);
}

void ViewLoadState::loadSuccess(QWidget* observer, QWidget* view, const QString& className, const Reply& reply)
{
    if (!view)
        return;
    auto* subscription = new LoadStateSubscription(observer, view, className, reply);
    setSubscription(view, subscription);
    // Starts with the current children.
    subscription->check();
}

QObject* ViewLoadState::subscription(const QWidget* view)
{
    return subscriptions().value(view).data();
}

void ViewLoadState::setSubscription(QWidget* view, QObject* subscription)
{
    if (!view)
        return;
    auto& table = subscriptions();
    QPointer<QObject> old = table.value(view);
    if (old == subscription)
        return;
    if (old) {
        if (auto* watch = dynamic_cast<LoadStateSubscription*>(old.data()))
            watch->dispose();
        old->deleteLater();
    }
    if (subscription) {
        // A view already in the table has its cleanup connected. The entry has to go with the
        // view, because a later widget could be given the same address and would find the old
        // entry.
        if (!table.contains(view))
            QObject::connect(view, &QObject::destroyed, [view] { subscriptions().remove(view); });
        table.insert(view, subscription);
    } else {
        table.remove(view);
    }
}
