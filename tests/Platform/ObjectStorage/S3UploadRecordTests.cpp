#include "ObjectStorage/S3UploadRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

S3UploadRecord recordWithParts(int parts)
{
    S3UploadRecord record{"bucket", "key", "upload-1", "/videos/clip.mp4", 1000, 1, 100, {}};
    for (int number = 1; number <= parts; ++number)
        record.etags.insert(number, QStringLiteral("\"etag-%1\"").arg(number));
    return record;
}

} // namespace

// Writes asked for one after another land in that order: the last one asked is what stays,
// and a removal asked after the writes is not undone by one of them.
TEST(S3UploadRecordTest, WritesInTheBackgroundLandInTheOrderAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.s3upload.json"));
    struct Case {
        const char* name;
        int writes;
        bool removeAfter;
    };
    for (const Case& c : {Case{"one write", 1, false}, Case{"many writes, the last stays", 40, false},
                          Case{"writes then a removal", 40, true}}) {
        for (int parts = 1; parts <= c.writes; ++parts)
            recordWithParts(parts).saveLater(path);
        if (c.removeAfter)
            S3UploadRecord::removeLater(path);
        S3UploadRecord::waitForPendingWrites();
        const auto stored = S3UploadRecord::load(path);
        if (c.removeAfter) {
            EXPECT_FALSE(QFile::exists(path)) << c.name;
            continue;
        }
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->etags.size(), c.writes) << c.name;
        EXPECT_EQ(stored->etags.value(c.writes), QStringLiteral("\"etag-%1\"").arg(c.writes)) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("upload.s3upload.json")})
            << c.name << ": no half-written file is left beside it";
    }
}
