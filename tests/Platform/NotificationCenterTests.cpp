/*
 * Registers observers on a local center, posts to them and compares the recorded calls with the
 * expected order. Matching goes by name and, if the observer gave one, by the address of the
 * sending object. The second test changes the list of observers from inside a running post.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

const QString kName = QStringLiteral("LoginStatusChanged");

TEST(NotificationCenterTest, DeliversByNameAndObjectInTheOrderObserversWereAdded)
{
    NotificationCenter center;
    // Both hold 0, so only their addresses tell them apart.
    const int sender = 0;
    const int other = 0;
    QStringList calls;
    // Registered without an object, so it hears posts from any sender.
    center.addObserver(kName, [&](const QString& name, const QVariantMap& info, const void* object) {
        EXPECT_EQ(name, kName);
        EXPECT_EQ(object, &sender);
        calls << QStringLiteral("any:") + info.value(QStringLiteral("state")).toString();
    });
    center.addObserver(kName, [&](const QString&, const QVariantMap&, const void*) { calls << QStringLiteral("sender"); },
                       &sender);
    center.addObserver(kName, [&](const QString&, const QVariantMap&, const void*) { calls << QStringLiteral("other"); },
                       &other);
    center.addObserver(QStringLiteral("SomethingElse"),
                       [&](const QString&, const QVariantMap&, const void*) { calls << QStringLiteral("wrong name"); });

    // Of the four observers, the one for the other object and the one for the other name stay
    // silent; the two left run in the order they were added.
    center.post(kName, {{QStringLiteral("state"), QStringLiteral("in")}}, &sender);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("any:in"), QStringLiteral("sender")}));
}

TEST(NotificationCenterTest, ObserversRemovedOrAddedDuringAPost)
{
    NotificationCenter center;
    QStringList calls;
    // Both ids are captured by reference, because they get their values only when addObserver
    // returns, before the post reads them.
    NotificationCenter::Observer self = 0;
    NotificationCenter::Observer victim = 0;
    self = center.addObserver(kName, [&](const QString&, const QVariantMap&, const void*) {
        calls << QStringLiteral("self");
        center.removeObserver(self); // its own block stays alive until it returns
        // The victim is next in line in this same post and must be skipped, although it was
        // registered when the post began.
        center.removeObserver(victim);
        // An observer added during a post is first called by the next one.
        center.addObserver(kName, [&](const QString&, const QVariantMap&, const void*) { calls << QStringLiteral("late"); });
        calls << QStringLiteral("self still running");
    });
    victim = center.addObserver(kName, [&](const QString&, const QVariantMap&, const void*) { calls << QStringLiteral("victim"); });

    center.post(kName);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("self"), QStringLiteral("self still running")}));

    calls.clear();
    center.post(kName);
    // Exactly one late call: the first observer is gone, so it adds no second one.
    EXPECT_EQ(calls, QStringList{QStringLiteral("late")});

    center.removeObserver(victim); // already gone: nothing happens
}

} // namespace
