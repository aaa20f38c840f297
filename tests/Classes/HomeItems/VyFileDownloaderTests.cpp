/*
 * Steps a VyFileDownloader through its states by direct calls and checks that suspend and resume
 * switch between Suspended and Running, while Finished is kept.
 */
#include <ZuDizudor/VyFileDownloader.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using State = VyFileDownloader::State;

TEST(VyFileDownloader, SuspendKeepsTheDownloadResumable)
{
    VyFileDownloader downloader(QUrl(QStringLiteral("https://example.invalid/p.zip")), QStringLiteral("/tmp/p.zip"));
    QSignalSpy changes(&downloader, &VyFileDownloader::stateChanged);
    EXPECT_EQ(downloader.state(), State::Idle);
    downloader.resume();
    EXPECT_EQ(downloader.state(), State::Running);
    downloader.suspend();
    // The repeated call must not signal: Running, Suspended and Running again are the three
    // changes counted below.
    downloader.suspend();
    EXPECT_EQ(downloader.state(), State::Suspended);
    downloader.resume();
    EXPECT_EQ(downloader.state(), State::Running);
    EXPECT_EQ(changes.size(), 3) << "a second suspend changes nothing";
}

TEST(VyFileDownloader, SuspendBeforeStartAndAfterEnd)
{
    VyFileDownloader early;
    early.suspend();
    EXPECT_EQ(early.state(), State::Suspended);

    VyFileDownloader done;
    done.resume();
    done.finish();
    // Neither suspend nor resume may move the state away from Finished.
    done.suspend();
    done.resume();
    EXPECT_EQ(done.state(), State::Finished) << "a finished download stays finished";
}

} // namespace
