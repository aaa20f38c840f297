#pragma once
// Watches a preview view until it holds the three-level chain of preview containers
// ("QLPreviewContainerView" > "QLDisplayBundleContainerView" > "QLLayerBasedPreviewContainerView",
// matched by class name) and then calls the reply with false; again whenever a watched level's
// children change while the chain is present. It never answers true and has no time limit.
//
// Each watched view holds one subscription; a new watch on it disposes the old one. The
// subscription ends with the watched view or with the observer. Children are re-checked from
// the event loop after a child event, when the new child is fully built. Main thread.

#include <QString>

#include <functional>

class QObject;
class QWidget;

class ViewLoadState {
public:
    ViewLoadState() = delete;

    using Reply = std::function<void(bool)>;

    // The observer watches itself for "QLPreviewContainerView".
    static void loadSuccess(QWidget* observer, const Reply& reply);
    static void loadSuccess(QWidget* observer, QWidget* view, const QString& className, const Reply& reply);

    // The subscription stored on a view (null when none); setting one disposes the old one.
    static QObject* subscription(const QWidget* view);
    static void setSubscription(QWidget* view, QObject* subscription);
};
