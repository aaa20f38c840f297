#include "Workspace.h"

#include <gtest/gtest.h>

#include <QList>
#include <QUrl>

namespace {

TEST(WorkspaceTest, OpensFoldersAndLinksThroughTheHandler)
{
    QList<QUrl> opened;
    Workspace::setOpenHandlerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });

    EXPECT_TRUE(Workspace::openFolder(QStringLiteral("/home/ana/Repaired files")));
    EXPECT_TRUE(Workspace::activateFileViewerSelecting(QStringLiteral("/home/ana/Repaired files/clip #1.mp4")));
    EXPECT_TRUE(Workspace::openUrl(QUrl(QStringLiteral("https://example.com/guide?a=1&v=1.2.0"))));
    EXPECT_FALSE(Workspace::openUrl(QUrl()));
    EXPECT_FALSE(Workspace::openFolder(QString()));
    Workspace::setOpenHandlerForTesting({});

    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/home/ana/Repaired files")));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QStringLiteral("/home/ana/Repaired files")));
    EXPECT_EQ(opened[2].query(), QStringLiteral("a=1&v=1.2.0"));
}

} // namespace
