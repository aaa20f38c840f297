/*
 * Checks the typed proxy and the call objects it returns. A request yields a call at once; waiting
 * on it settles it as Replied, Failed or Abandoned, and the reply block runs for a well-formed
 * reply that comes in time. The scripted fake is used to delay, withhold or spoil replies, and at
 * the end each request is sent to the registered service of its kind. Tests that install the clock
 * without advancing it prove that something other than the time limit ended the wait.
 */
#include "Manager/RepairServiceManager.h"
#include "Manager/RepairServiceProtocol.h"

#include "ServiceConnectionSupport.h"

#include <QtGlobal>

using namespace ServiceTest;

namespace {

using Call = RepairServiceProtocol::Call;
using State = RepairServiceCall::State;

// Tests that want the fake register it before calling this. The caller must keep the manager for
// as long as it needs the connection.
std::shared_ptr<RepairServiceManager> connected(const QString& name)
{
    auto m = std::make_shared<RepairServiceManager>();
    m->initServiceBundleID(name);
    return m;
}

class ProtocolTest : public Fixture
{
};

} // namespace

// Replies must be matched to their requests, not to the order of sending: the first request is
// held at the service while the second is sent and answered.
TEST_F(ProtocolTest, TwoCallersOnOneConnectionEachGetTheirOwnReply)
{
    useFake(videoName);
    const QString release = root.filePath("release");
    // A rule key may add the first argument to the method name, which lets two calls of one method
    // behave differently. The first reply is held until the release file exists.
    script({{"repairVideo:outPath:withReply: /src/first", QJsonObject{{"holdUntil", release}, {"reply", QJsonArray{11}}}},
            {"repairVideo:outPath:withReply: /src/second", QJsonObject{{"reply", QJsonArray{22}}}}});
    auto m = connected(videoName);
    const RepairServiceProtocol proxy = m->remoteObjectProxy();

    // The proxy is captured by reference. It is declared before the futures, so it is destroyed
    // after them, and each future's destructor waits for its thread.
    auto caller = [&proxy](const char* source) {
        return runAsync([&proxy, source] {
            std::atomic<qint64> code{-100};
            Call call = proxy.repairVideo(source, "/out/x.mp4", [&code](qint64 c) { code = c; });
            const State s = call->wait(60s);
            // The two negative values tell failures apart: -200 means the call did not end as
            // Replied, -100 that it did but the block never stored a code.
            return s == State::Replied ? code.load() : qint64(-200);
        });
    };
    auto first = caller("/src/first");
    // Waits until the first request has reached the service; without this the second might be the
    // earlier one and the test would prove nothing.
    ASSERT_TRUE(eventually([&] { return recorded().size() == 1; }));
    auto second = caller("/src/second");
    ASSERT_TRUE(isReady(second));
    EXPECT_EQ(second.get(), 22);
    // The second reply is in, yet the first caller must still be waiting; a mixed-up reply would
    // have released it.
    EXPECT_FALSE(isReady(first, 20ms));
    touch(release);
    ASSERT_TRUE(isReady(first));
    EXPECT_EQ(first.get(), 11);
}

// A reply that arrives after its caller gave up must neither run the block nor change the call's
// state, and must not be taken for the answer to the following request.
TEST_F(ProtocolTest, ReplyHeldPastTheLimitIsDroppedAndTheNextCallGetsItsOwn)
{
    useFake(videoName);
    installClock();
    const QString release = root.filePath("release");
    script({{"repairVideo:outPath:withReply: /src/slow", QJsonObject{{"holdUntil", release}, {"reply", QJsonArray{1}}}},
            {"repairVideo:outPath:withReply: /src/next", QJsonObject{{"reply", QJsonArray{2}}}}});
    // Created before the late reply can arrive, because it collects only lines logged while it
    // lives.
    DroppedReplies dropped;
    auto m = connected(videoName);
    const RepairServiceProtocol proxy = m->remoteObjectProxy();

    // Shared with the block by value, so the counter stays valid however long the block is kept.
    auto lateBlockRuns = std::make_shared<std::atomic_int>(0);
    Call slow = proxy.repairVideo("/src/slow", "/out/a.mp4", [lateBlockRuns](qint64) { ++*lateBlockRuns; });
    auto waited = runAsync([slow] { return slow->wait(900s); });
    // Waits for the thread to be blocked on the clock, then moves it by exactly the limit:
    // reaching 900 s is enough, it need not be passed.
    advanceWhenWaiting(900s);
    ASSERT_TRUE(isReady(waited));
    EXPECT_EQ(waited.get(), State::Abandoned);
    EXPECT_FALSE(slow->abandon()); // already given up

    touch(release);
    // The log line is the sign that the late reply has arrived and been discarded, so the state is
    // checked after the event and not before it.
    ASSERT_TRUE(eventually([&] { return dropped.seen() == 1; }));
    EXPECT_EQ(slow->state(), State::Abandoned);

    std::atomic<qint64> code{-100};
    Call next = proxy.repairVideo("/src/next", "/out/b.mp4", [&code](qint64 c) { code = c; });
    EXPECT_EQ(next->wait(60s), State::Replied);
    EXPECT_EQ(code.load(), 2);
    // Read last, when both replies have been handled. The values 1 and 2 differ so that a stale
    // reply to the second call would show in its code.
    EXPECT_EQ(lateBlockRuns->load(), 0);
}

TEST_F(ProtocolTest, SignalFromElsewhereAbandonsThePendingCall)
{
    // A stop releases a waiting repair by signalling the semaphore it waits on.
    useFake(imageName);
    installClock(); // never advanced
    script({{"repairImage:outPath:withReply:", QJsonObject{{"never", true}}}});
    auto m = connected(imageName);
    auto semaphore = std::make_shared<DispatchSemaphore>(0);
    // The caller supplies the semaphore, so other code can hold it and end the wait without
    // knowing the call.
    Call call = m->remoteObjectProxy().repairImage("/src/a.jpg", "/out/a.jpeg", [](qint64) {}, semaphore);
    EXPECT_EQ(call->semaphore(), semaphore);
    auto waited = runAsync([call] { return call->wait(40s); });
    // Makes sure the thread is already blocked, so the signal wakes a real waiter instead of being
    // found at the start of the wait.
    ASSERT_TRUE(eventually([&] { return clock->waitingCount() == 1; }));
    semaphore->signal();
    ASSERT_TRUE(isReady(waited));
    // The wake-up came without a reply, so the call counts as given up, just as after a time
    // limit.
    EXPECT_EQ(waited.get(), State::Abandoned);
}

// One request never gets an answer, and the other makes the process abort. Both share the
// connection, so the crash must fail both, while the app hears of a single crash.
TEST_F(ProtocolTest, CrashSettlesEveryPendingCallOnceAndReportsOnce)
{
    useFake(videoName);
    installClock(); // never advanced
    script({{"getVideoDuration:isAPPStore:withReply:", QJsonObject{{"never", true}}},
            {"videIsGood:isAPPStore:withReply:", QJsonObject{{"abort", true}}}});
    auto m = connected(videoName);
    const RepairServiceProtocol proxy = m->remoteObjectProxy();
    auto semaphore = std::make_shared<DispatchSemaphore>(0);
    Call waiting = proxy.getVideoDuration("/src/a.mp4", false, [](double) {}, semaphore);
    Call crashing = proxy.videIsGood("/src/a.mp4", false, [](qint64) {});
    // Waits on the crashing call first; the other has had no reply of its own, so only the lost
    // process can settle it.
    EXPECT_EQ(crashing->wait(900s), State::Failed);
    EXPECT_EQ(waiting->wait(900s), State::Failed);
    EXPECT_EQ(waiting->error(), XPCConnection::interruptedError);
    EXPECT_FALSE(semaphore->wait(0ms)); // signalled exactly once, and that was consumed
    ASSERT_TRUE(eventually([&] { return crashes->list().size() == 1; }));
    EXPECT_EQ(crashes->list(), QStringList{"VideoRepairService"});
}

// Covers both ways to have no connection: a default-constructed proxy, and the proxy of a manager
// that was invalidated. In each case the call comes back already bound to fail, so waiting does
// not hang even though the clock stands still.
TEST_F(ProtocolTest, RequestWithoutConnectionFailsAtOnce)
{
    installClock(); // never advanced
    const RepairServiceProtocol none;
    bool ran = false;
    Call call = none.repairAudio("/src/a.mp3", "/out/a.mp3", [&](qint64) { ran = true; });
    EXPECT_EQ(call->wait(60s), State::Failed);
    EXPECT_FALSE(ran);

    useFake(audioName);
    auto m = connected(audioName);
    m->invalidate();
    Call afterKill = m->remoteObjectProxy().repairAudio("/src/a.mp3", "/out/a.mp3", [&](qint64) { ran = true; });
    EXPECT_EQ(afterKill->wait(60s), State::Failed);
    EXPECT_FALSE(ran);
}

// Replies are decoded strictly: a wrong count or type is no reply, and the block does not run.
struct BadReply
{
    const char* name;
    QJsonObject rule;
};

class BadReplyTest : public Fixture, public ::testing::WithParamInterface<BadReply>
{
};

// Each case sends one malformed reply, then a good one over the same connection, to show that a
// bad reply costs just its own request.
TEST_P(BadReplyTest, SettlesAsFailedWithoutCallingTheBlock)
{
    useFake(videoName);
    installClock(); // never advanced
    script({{"repairVideo:outPath:withReply:", GetParam().rule}});
    auto m = connected(videoName);
    bool ran = false;
    Call call = m->remoteObjectProxy().repairVideo("/src/a.mp4", "/out/a.mp4", [&](qint64) { ran = true; });
    // Failed and not Abandoned: the reply itself settles the call, without waiting out the 900 s.
    EXPECT_EQ(call->wait(900s), State::Failed);
    EXPECT_FALSE(ran);
    // The service is still there for the next request.
    script({{"repairVideo:outPath:withReply:", QJsonObject{{"reply", QJsonArray{-3}}}}});
    qint64 code = 0;
    Call next = m->remoteObjectProxy().repairVideo("/src/a.mp4", "/out/a.mp4", [&](qint64 c) { code = c; });
    EXPECT_EQ(next->wait(900s), State::Replied);
    // A negative code is an ordinary value and reaches the block unchanged; judging it is left to
    // the caller.
    EXPECT_EQ(code, -3);
}

// Values a lenient decoder might turn into a code: the text 0, the fraction 0.5, the boolean true.
// 1e300 is a whole number, but far beyond 2 to the power of 53, up to which a double holds every
// integer exactly, so it is refused too.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(BadReply{"text_code", {{"reply", QJsonArray{"0"}}}},
                      BadReply{"fraction", {{"reply", QJsonArray{0.5}}}},
                      BadReply{"bool_code", {{"reply", QJsonArray{true}}}},
                      BadReply{"no_values", {{"reply", QJsonArray{}}}},
                      BadReply{"two_values", {{"reply", QJsonArray{0, 1}}}},
                      BadReply{"beyond_exact_integers", {{"reply", QJsonArray{1e300}}}},
                      BadReply{"error_reply", {{"error", "unknown method repairVideo:outPath:withReply:"}}}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

// Every request of the typed proxy is one the real service of its kind decodes and answers with
// the reply types the proxy expects.
struct ProxyCase
{
    // Becomes part of the test name, so it must be unique and free of punctuation other than
    // underscores.
    const char* name;
    QString service;
    // Sends the request with fixed arguments and hands back the call, which hides the differing
    // signatures and reply types from the test.
    std::function<Call(const RepairServiceProtocol&)> send;
};

class ProxyAgainstServiceTest : public Fixture, public ::testing::WithParamInterface<ProxyCase>
{
};

// There is no useFake here, so the default registration answers. Replied means that the count and
// types of the values fitted the proxy; the values themselves are not checked, and the made-up
// paths need not lead to real files.
TEST_P(ProxyAgainstServiceTest, IsAnsweredWithItsReplyTypes)
{
    auto m = connected(GetParam().service);
    Call call = GetParam().send(m->remoteObjectProxy());
    EXPECT_EQ(call->wait(60s), State::Replied) << call->error().toStdString();
}

// The empty braces at the end of each request pass an empty reply block, so these cases also show
// that a call settles as Replied with no block to run. A request added to the proxy needs a line
// here with the service that answers it.
INSTANTIATE_TEST_SUITE_P(
    Selectors, ProxyAgainstServiceTest,
    ::testing::Values(
        ProxyCase{"initImageRepairSDKLog", imageName, [](const RepairServiceProtocol& p) { return p.initImageRepairSDKLog("/r", "/l", "/t", {}); }},
        ProxyCase{"repairImage", imageName, [](const RepairServiceProtocol& p) { return p.repairImage("/a", "/b", {}); }},
        ProxyCase{"proRepairImage", imageName, [](const RepairServiceProtocol& p) { return p.proRepairImage("/a", "/s", "/b", {}); }},
        ProxyCase{"isJpegFileCorrupted", imageName, [](const RepairServiceProtocol& p) { return p.isJpegFileCorrupted("/a", {}); }},
        ProxyCase{"isBlackAndWhiteImage", imageName, [](const RepairServiceProtocol& p) { return p.isBlackAndWhiteImage("/a", {}); }},
        ProxyCase{"initVideoRepairSDKLog", videoName, [](const RepairServiceProtocol& p) { return p.initVideoRepairSDKLog("/r", "/v", "/l", "/t", {}); }},
        ProxyCase{"videIsGood", videoName, [](const RepairServiceProtocol& p) { return p.videIsGood("/a", false, {}); }},
        ProxyCase{"getVideoInfo", videoName, [](const RepairServiceProtocol& p) { return p.getVideoInfo("/a", false, {}); }},
        ProxyCase{"getVideoDuration", videoName, [](const RepairServiceProtocol& p) { return p.getVideoDuration("/a", false, {}); }},
        ProxyCase{"videoTopic", videoName, [](const RepairServiceProtocol& p) { return p.videoTopic("/a", false, "/d", 60, {}); }},
        ProxyCase{"picToVideo", videoName, [](const RepairServiceProtocol& p) { return p.picToVideo("/a", false, "/d", "/o", {}); }},
        ProxyCase{"repairVideo", videoName, [](const RepairServiceProtocol& p) { return p.repairVideo("/a", "/b", {}); }},
        ProxyCase{"proRepairVideo", videoName, [](const RepairServiceProtocol& p) { return p.proRepairVideo("/a", "/s", "/b", {}); }},
        ProxyCase{"getVideoMetaData", videoName, [](const RepairServiceProtocol& p) { return p.getVideoMetaData("/a", false, {}); }},
        ProxyCase{"initAudioRepairSDKLog", audioName, [](const RepairServiceProtocol& p) { return p.initAudioRepairSDKLog("/r", "/l", "/t", {}); }},
        ProxyCase{"repairAudio", audioName, [](const RepairServiceProtocol& p) { return p.repairAudio("/a", "/b", {}); }},
        ProxyCase{"proRepairAudio", audioName, [](const RepairServiceProtocol& p) { return p.proRepairAudio("/a", "/s", "/b", {}); }},
        ProxyCase{"initDocumentRepairSDKLog", documentName, [](const RepairServiceProtocol& p) { return p.initDocumentRepairSDKLog("/r", "/l", "/t", {}); }},
        ProxyCase{"repairDocument", documentName, [](const RepairServiceProtocol& p) { return p.repairDocument("/a", "/b", {}); }},
        ProxyCase{"proRepairDucument", documentName, [](const RepairServiceProtocol& p) { return p.proRepairDucument("/a", "/s", "/b", {}); }}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });
