/*
 * Decodes the JSON text carried by progress events into typed envelopes and checks both the values
 * and the error texts. A wrong type or a missing "type" fails the decoding with a message naming
 * the path of the key, while unknown keys are ignored. Addresses are judged later: they decode as
 * plain text, and accessors on the data turn them into URLs or report them as absent.
 */
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceStreamPayloads.h"

#include <gtest/gtest.h>

namespace {

CloudEnhanceProgressEvent data(const char* text)
{
    return CloudEnhanceProgressEvent{std::nullopt, std::nullopt, QString::fromUtf8(text)};
}

} // namespace

TEST(CloudEnhanceStreamPayloadsTest, ExportPayloadsDecodeStrictly)
{
    const struct {
        const char* name;
        const char* json;
        const char* error; // nullptr: decodes
    } rows[] = {
        {"type-only", R"({"type":"heartbeat"})", nullptr},
        {"type-missing", R"({"job_id":"j"})", "type: missing"},
        {"size-as-text", R"({"type":"t","data":{"output_file_size":"12"}})", "data.output_file_size: expected integer"},
        {"coins-as-number", R"({"type":"t","data":{"coins_cost":15}})", nullptr},
        {"slices-as-fraction", R"({"type":"t","data":{"stage_progress":{"total_slices":1.5}}})", "data.stage_progress.total_slices: expected integer"},
        {"unknown-keys", R"({"type":"t","extra":[1],"data":{"other":{}}})", nullptr},
        {"not-json", "[DONE]", "illegal number"},
    };
    for (const auto& row : rows) {
        QString error;
        // `error` is new for each row, so a message cannot carry over from the row before.
        const auto value = data(row.json).decode<CloudEnhanceJobProgressEnvelope>(&error);
        EXPECT_EQ(value.has_value(), row.error == nullptr) << row.name;
        if (row.error) {
            EXPECT_EQ(error, QString::fromUtf8(row.error)) << row.name;
        }
    }

    // In the raw literal "\n" stays a backslash and an n, which the JSON parser turns into a real
    // line feed. The address therefore decodes with white space around it, and resultURL() must
    // strip that to equal the bare URL.
    const auto full = data(R"({"type":"progress","job_id":"j","timestamp":7,"user_id":"u","data":{"coins_cost":15,
        "final_result_url":" \n https://cdn.example.com/out.mp4 \n","output_file_size":1048576,"overall_progress":42,
        "stage":"merge","stage_progress":{"current_slice_progress":0.5,"total_slices":4}}})")
                          .decode<CloudEnhanceJobProgressEnvelope>();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->data->coinsCost, 15);
    EXPECT_EQ(full->data->outputFileSize, 1048576);
    EXPECT_EQ(full->data->overallProgress, 42.0);
    EXPECT_EQ(full->data->stageProgress->totalSlices, 4);
    EXPECT_EQ(full->data->resultURL(), QUrl("https://cdn.example.com/out.mp4"));

    const auto onlyType = data(R"({"type":"heartbeat"})").decode<CloudEnhanceJobProgressEnvelope>();
    // One expectation covers four fields: if any of them held a value, the whole expression would
    // be true. Absent keys must stay absent instead of turning into zero or empty text.
    EXPECT_FALSE(onlyType->data || onlyType->jobID || onlyType->timestamp || onlyType->userID);
    // White space alone and a missing key must look the same to the caller: no URL, not an empty
    // one.
    for (const char* blank : {R"({"type":"t","data":{"final_result_url":"   "}})", R"({"type":"t","data":{}})"})
        EXPECT_EQ(data(blank).decode<CloudEnhanceJobProgressEnvelope>()->data->resultURL(), std::nullopt) << blank;
}

TEST(CloudEnhanceStreamPayloadsTest, FrameAddressesNeedCompleteMatchingPairs)
{
    // Lists count as a whole or not at all. Lengths 3 and 2 do not yield two pairs, and a single
    // bad or empty element discards both lists. Two empty lists are expected as absent (-1), not
    // as a count of 0.
    const struct {
        const char* name;
        const char* json;
        bool frame;
        int signedCount; // -1: absent
    } rows[] = {
        {"both-single-and-lists", R"({"decoded_url":"https://a/1.png","enhanced_url":"https://b/1.png",
            "decoded_urls":["https://a/1.png","https://a/2.png"],"enhanced_urls":["https://b/1.png","https://b/2.png"]})", true, 2},
        {"single-missing-one", R"({"decoded_url":"https://a/1.png"})", false, -1},
        {"single-not-a-url", R"({"decoded_url":"https://a/1.png","enhanced_url":"not a url"})", false, -1},
        {"lengths-3-and-2", R"({"decoded_urls":["https://a/1","https://a/2","https://a/3"],"enhanced_urls":["https://b/1","https://b/2"]})", false, -1},
        {"empty-lists", R"({"decoded_urls":[],"enhanced_urls":[]})", false, -1},
        {"one-bad-element", R"({"decoded_urls":["https://a/1","bad url"],"enhanced_urls":["https://b/1","https://b/2"]})", false, -1},
        {"empty-text-element", R"({"decoded_urls":[""],"enhanced_urls":["https://b/1"]})", false, -1},
    };
    for (const auto& row : rows) {
        // Rows hold just the inner object, which is wrapped in an envelope here. The named
        // variable keeps the bytes alive while constData() is read.
        const QByteArray json = QByteArray(R"({"type":"frame","data":)") + row.json + "}";
        const auto value = data(json.constData()).decode<CloudEnhancePreviewProgressEnvelope>();
        // Decoding must succeed even for rows with bad addresses, since those are rejected by the
        // accessors below. The assertion also guards the dereferences that follow.
        ASSERT_TRUE(value && value->data) << row.name;
        EXPECT_EQ(value->data->frameURLs().has_value(), row.frame) << row.name;
        const auto lists = value->data->signedFrameURLs();
        EXPECT_EQ(lists ? int(lists->first.size()) : -1, row.signedCount) << row.name;
    }
    // The addresses arrive in descending order, so a result that had been sorted would differ from
    // the expected list.
    const auto ordered = data(R"({"type":"f","data":{"decoded_urls":["https://a/2","https://a/1"],"enhanced_urls":["https://b/2","https://b/1"]}})")
                             .decode<CloudEnhancePreviewProgressEnvelope>();
    EXPECT_EQ(ordered->data->signedFrameURLs()->second, (QList<QUrl>{QUrl("https://b/2"), QUrl("https://b/1")}));

    QString error;
    // A single element of the wrong type fails the entire decoding. The index in the message
    // counts from zero: the number 2 is the second element, hence [1].
    EXPECT_FALSE(data(R"({"type":"f","data":{"decoded_urls":["https://a/1",2]}})").decode<CloudEnhancePreviewProgressEnvelope>(&error));
    EXPECT_EQ(error, "data.decoded_urls[1]: expected text");
    // `error` still holds the previous message, so this failure has to replace it.
    EXPECT_FALSE(data(R"({"type":"f","data":{"progress":"0.5"}})").decode<CloudEnhancePreviewProgressEnvelope>(&error));
    EXPECT_EQ(error, "data.progress: expected number");
}
