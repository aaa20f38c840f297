/*
 * Checks when ViewLoadState calls back while a preview's nested containers appear. The tests build
 * the levels by hand and run the event loop so that a watch can notice new children. The reply
 * waits for the third level, and a watch ends when a newer one replaces it or its observer is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "Utilities/ViewLoadState.h"

// The preview's container levels, as the previewer builds them.
class QLPreviewContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
// Q_OBJECT is needed even without signals: it records the class's own name, and a watch can be
// given such a name as text. Without it className() would report QWidget.
class QLDisplayBundleContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class QLLayerBasedPreviewContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace {

// Several rounds are run because handling one event may post another. Deferred deletions are sent
// explicitly, since processEvents alone does not deliver them outside a running loop.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ViewLoadState, RepliesFalseOnlyOnceTheThreeLevelsExist)
{
    QWidget preview;
    QList<bool> replies;
    ViewLoadState::loadSuccess(&preview, [&replies](bool ok) { replies.append(ok); });
    new QWidget(&preview);  // an unrelated child first
    settle();
    auto* level1 = new QLPreviewContainerView(&preview);
    settle();
    auto* level2 = new QLDisplayBundleContainerView(level1);
    settle();
    EXPECT_TRUE(replies.isEmpty());

    new QLLayerBasedPreviewContainerView(level2);
    settle();
    // The value is false even though the chain is now complete; the call itself marks the moment.
    EXPECT_EQ(replies, (QList<bool>{false}));

    // A change of a watched level while the chain is present replies again.
    new QWidget(level2);
    settle();
    EXPECT_EQ(replies, (QList<bool>{false, false}));
}

TEST(ViewLoadState, ChainPresentAtTheStartRepliesAtOnce)
{
    QWidget preview;
    auto* level1 = new QLPreviewContainerView(&preview);
    new QLLayerBasedPreviewContainerView(new QLDisplayBundleContainerView(level1));
    int replies = 0;
    ViewLoadState::loadSuccess(&preview, [&replies](bool) { ++replies; });
    // No events have been processed yet, so the reply must come from inside loadSuccess.
    EXPECT_EQ(replies, 1);
}

TEST(ViewLoadState, NeverRepliesWithoutTheThirdLevel)
{
    QWidget preview;
    int replies = 0;
    ViewLoadState::loadSuccess(&preview, [&replies](bool) { ++replies; });
    auto* level1 = new QLPreviewContainerView(&preview);
    new QWidget(new QLDisplayBundleContainerView(level1));
    settle();
    EXPECT_EQ(replies, 0);
}

TEST(ViewLoadState, NewWatchReplacesTheOldAndTheObserverEndsIt)
{
    QWidget preview;
    int first = 0;
    int second = 0;
    ViewLoadState::loadSuccess(&preview, [&first](bool) { ++first; });
    // A QPointer turns null when its object is deleted, which makes the end of the replaced watch
    // visible after settle().
    QPointer<QObject> old = ViewLoadState::subscription(&preview);
    ASSERT_TRUE(old);
    ViewLoadState::loadSuccess(&preview, [&second](bool) { ++second; });
    EXPECT_NE(ViewLoadState::subscription(&preview), old.data());
    settle();
    EXPECT_FALSE(old);

    auto* level1 = new QLPreviewContainerView(&preview);
    new QLLayerBasedPreviewContainerView(new QLDisplayBundleContainerView(level1));
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // The observer goes: its watches end with it.
    auto observer = std::make_unique<QWidget>();
    // Here the observer and the watched widget are separate, so the widget outlives the observer
    // and can still gain children.
    QWidget watched;
    int third = 0;
    ViewLoadState::loadSuccess(observer.get(), &watched, QStringLiteral("QLPreviewContainerView"),
                               [&third](bool) { ++third; });
    observer.reset();
    auto* late = new QLPreviewContainerView(&watched);
    new QLLayerBasedPreviewContainerView(new QLDisplayBundleContainerView(late));
    settle();
    EXPECT_EQ(third, 0);
}

} // namespace

#include "ViewLoadStateTest.moc"
