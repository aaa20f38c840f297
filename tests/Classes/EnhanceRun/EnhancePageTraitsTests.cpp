// The enhancement page's rows: one per tool, found by page type, and the inert row for the rest.
// What the page shows from them is checked by the page's own set-up tests (tests/Classes/Workspace).
#include "Model/EnhancePageTraits.h"
#include "Model/RepairFileType.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// The table states what differs between the tools; the rest is derived from it in the loop. For
// type 4, a photo tool without colorizing, that gives package kind 0, default model 4, and the
// third model, custom size and zoom all shown.
TEST(EnhancePageTraits, EachToolHasOneRowFoundByItsType)
{
    struct Expected
    {
        qint64 type;
        bool photo;
        bool colorizer;
        quint64 repairKind;
        bool cloud;
        bool package;
        const char* cacheFolder;
    };
    const Expected rows[] = {{2, false, false, VideoRepair, true, true, "UIOPKKL2"},
                             {3, false, true, VideoRepair, false, false, "UIOPKKL2"},
                             {4, true, false, PhotoRepair, false, true, "UIOPKKL1"},
                             {5, true, true, PhotoRepair, false, false, "UIOPKKL1"}};
    // With the count fixed and each of the four types looked up, a tool added without a line here
    // fails the test.
    ASSERT_EQ(enhancePageTypes().size(), std::size(rows));
    for (const Expected& e : rows) {
        const EnhancePageTraits& row = enhancePageTraits(e.type);
        EXPECT_EQ(row.pageType, e.type);
        EXPECT_EQ(row.photo, e.photo) << e.type;
        EXPECT_EQ(row.colorizer, e.colorizer) << e.type;
        EXPECT_EQ(row.repairKind, e.repairKind) << e.type;
        EXPECT_EQ(row.cloudAvailable, e.cloud) << e.type;
        // The panel has no column of its own: a tool with a cloud mode must show it, and one
        // without must not.
        EXPECT_EQ(row.settingsPanel, e.cloud) << "the settings panel carries the cloud mode: " << e.type;
        EXPECT_EQ(row.modelPackageAvailable, e.package) << e.type;
        EXPECT_EQ(row.modelPackageKind, e.photo ? 0u : 1u) << e.type;
        EXPECT_EQ(QString::fromLatin1(row.cacheFolderName), QString::fromLatin1(e.cacheFolder)) << e.type;
        EXPECT_EQ(row.defaultModel, e.colorizer ? 0 : 4) << e.type;
        EXPECT_EQ(row.thirdModelShown, !e.colorizer) << e.type;
        EXPECT_EQ(row.customSizeShown, e.photo) << e.type;
        EXPECT_EQ(row.zoomShown, e.photo) << e.type;
    }
}

// The values 1 and 6 lie directly beside the known range of 2 to 5, and -1 covers a negative type.
// The lookup must still return a row, because callers receive a reference and cannot be told that
// nothing was found.
TEST(EnhancePageTraits, AnyOtherTypeGetsTheInertRow)
{
    for (const qint64 type : {qint64(-1), qint64(0), qint64(1), qint64(6), qint64(9)}) {
        const EnhancePageTraits& row = enhancePageTraits(type);
        EXPECT_EQ(row.repairKind, 8u) << type;
        EXPECT_FALSE(row.photo) << type;
        EXPECT_FALSE(row.colorizer) << type;
        EXPECT_FALSE(row.settingsPanel) << type;
        EXPECT_FALSE(row.cloudAvailable) << type;
    }
}

} // namespace
