/*
 * Checks how a CloudEnhanceModel turns a local FileModel into an upload name, a content type, an
 * output size and request records, and how an asked resolution is matched. The paths mostly need
 * not exist; one test writes a real ten-byte file to show that the size is read at the time of the
 * call. The last test also runs the match on EnhancdModel, whose rule for an empty identifier
 * differs.
 */
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/EnhancdModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

std::shared_ptr<FileModel> source(const QString& path, qint64 bytes = 0, QSizeF size = QSizeF(1920, 1080))
{
    auto model = std::make_shared<FileModel>();
    model->setFilePath(path);
    model->setBytes(bytes);
    model->setSize(size);
    model->setEnhanceDuration(1.5);
    return model;
}

} // namespace

TEST(CloudEnhanceModelTest, UploadNameAndContentTypeFollowTheExtension)
{
    // Only the start is anchored, so an extension may follow the 36 characters: 32 upper-case hex
    // digits and 4 hyphens.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    // The suffix keeps its case while the type lookup ignores it, so Clip.MOV ends in .MOV and
    // still gives video/quicktime. A missing extension, or 3gp, falls back to
    // application/octet-stream.
    const struct { const char* path; const char* suffix; const char* type; } rows[] = {
        {"/v/Clip.MOV", ".MOV", "video/quicktime"}, {"/v/clip", "", "application/octet-stream"},
        {"/v/clip.3gp", ".3gp", "application/octet-stream"}, {"/v/clip.m4v", ".m4v", "video/mp4"},
        {"/v/clip.MPG", ".MPG", "video/mpeg"},
    };
    for (const auto& row : rows) {
        const CloudEnhanceModel model(source(row.path));
        EXPECT_TRUE(uuid.match(model.uuidName).hasMatch()) << row.path;
        // For .MOV the length must be 36 + 4 = 40, which rules out anything between the identifier
        // and the suffix.
        EXPECT_EQ(model.uuidName.size(), 36 + qsizetype(strlen(row.suffix))) << row.path;
        EXPECT_TRUE(model.uuidName.endsWith(row.suffix)) << row.path;
        EXPECT_EQ(model.contentType, row.type) << row.path;
        EXPECT_EQ(model.outputMode, "pad");
        EXPECT_EQ(model.aiModel, CloudEnhanceModel::defaultAIModel);
    }
    // An explicit content type wins over the one .mov would give.
    EXPECT_EQ(CloudEnhanceModel(source("/v/a.mov"), {}, {}, {}, "pad", "x/y").contentType, "x/y");
}

TEST(CloudEnhanceModelTest, SizesAndRequestRecordsTakeTheCurrentValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10, 'x'));
    file.close();

    // Halves round up here: 1919.5 gives 1920, while 1079.4 gives 1079. The source reports 0
    // bytes, so the 10 expected below can only come from the file on disk.
    CloudEnhanceModel model(source(path), QString("thumb"), QSizeF(1919.5, 1079.4), QString("p1080"));
    EXPECT_EQ(model.outputResolution, CloudEnhanceVideoSize(1920, 1079));
    EXPECT_EQ(model.inputFileSize(), 10);
    EXPECT_EQ(model.stsTokenRequest().objectKey, "");
    // The key is trimmed before it is stored, and later request records pick it up.
    model.applySTSObjectKey(" key-1\n");
    EXPECT_EQ(model.objectKey, "key-1");
    EXPECT_EQ(model.stsTokenRequest().objectKey, "key-1");
    EXPECT_EQ(model.stsTokenRequest().fileSize, "10");
    const QJsonObject job = model.createExportJobRequest().toJson()["job"].toObject();
    EXPECT_EQ(job["name"], QJsonValue("clip.mp4"));
    const QJsonObject process = job["params"].toObject()["videoProcess"].toObject();
    EXPECT_EQ(process["thumbnail_object_key"], QJsonValue("thumb"));
    EXPECT_EQ(process["video_duration"], QJsonValue(1.5));
    EXPECT_EQ(process["input_width"], QJsonValue(1920));
    EXPECT_EQ(process["output_resolution"].toObject()["height"], QJsonValue(1079));
    EXPECT_EQ(process["output_resolution"].toObject()["mode"], QJsonValue("pad"));
    const QJsonObject preview = model.createPreviewJobRequest().toJson();
    EXPECT_EQ(preview["preview_frames"], QJsonValue(60));
    // This is the source's own height, not the 1079 of the rounded output size.
    EXPECT_EQ(preview["ori_video_size"].toObject()["height"], QJsonValue(1080));

    // With the file gone the size falls back to the bytes recorded in the FileModel: 0 here, and 5
    // in the last check.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(model.inputFileSize(), 0);
    EXPECT_EQ(model.stsTokenRequest().fileSize, "0");
    model.applySTSObjectKey("   ");
    EXPECT_EQ(model.objectKey, "");

    EXPECT_EQ(CloudEnhanceModel(source("/v/a.mp4", 0, QSizeF(-3, 0.4))).outputResolution, CloudEnhanceVideoSize(0, 0));
    EXPECT_EQ(CloudEnhanceModel(source("/v/a.mp4", 5)).inputFileSize(), 5);
}

TEST(CloudEnhanceModelTest, ResolutionMatchesByIdentifierOrRoundedSize)
{
    // An empty identifier is still an identifier: it matches "" whatever the size, and refuses
    // "p1080" even at the same size.
    const CloudEnhanceModel withEmptyId(source("/v/a.mp4"), {}, QSizeF(1920, 1080), QString(""));
    EXPECT_TRUE(withEmptyId.matchesResolution("", QSizeF(1, 1)));
    EXPECT_FALSE(withEmptyId.matchesResolution("p1080", QSizeF(1920, 1080)));
    // Without an identifier the rounded sizes decide: 1920.4 becomes 1920 and matches, 1920.5
    // becomes 1921 and does not.
    const CloudEnhanceModel withoutId(source("/v/a.mp4"), {}, QSizeF(1920, 1080));
    EXPECT_TRUE(withoutId.matchesResolution("anything", QSizeF(1920.4, 1080)));
    EXPECT_FALSE(withoutId.matchesResolution("anything", QSizeF(1920.5, 1080)));

    EnhancdModel result(0, "/o.mp4", true, QSize(1920, 1080));
    // Here identifiers are compared only when the record's own is not empty and one is asked for;
    // otherwise the size decides. So "" asked for "p720" still matches at 1079.6, which rounds to
    // 1080.
    const struct { const char* recordId; std::optional<QString> asked; QSizeF size; bool matches; } rows[] = {
        {"p1080", QString("p1080"), QSizeF(1, 1), true},
        {"p1080", QString("p720"), QSizeF(1920, 1080), false},
        {"p1080", std::nullopt, QSizeF(1920.4, 1080), true},
        {"", QString("p720"), QSizeF(1920, 1079.6), true},
        {"", QString("p720"), QSizeF(1280, 720), false},
    };
    for (const auto& row : rows) {
        result.setEnhancementResolutionIdentifier(row.recordId);
        EXPECT_EQ(result.matchesEnhancementResolution(row.asked, row.size), row.matches) << row.recordId;
    }
}
