/*
 * Checks the wrapper around the repair report library in its two steps: getting JSON text from the
 * library, and turning that text into a result. For the first step a scripted function replaces
 * the library, answers from a queue and records each call, so tests can check the arguments and
 * force any failure. The second step is fed JSON strings directly. One test then runs both steps
 * together, and the last one calls the real library on a real image.
 */
#include "Interface/RepairReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "../../../code/src/QeRepairReportSDK.h"
#include "Interface/RepairReportAnalysisResult.h"

namespace {

// A scripted stand-in for the library: each call takes the next step.
struct Step
{
    int32_t result;
    // The size reported to the caller is set apart from the payload, so a step can claim a size
    // that its bytes do not match.
    size_t required;
    QByteArray payload; // written (with its own bytes, no terminator added) when result is 0
};

struct Call
{
    QByteArray path;
    // The record is copied, because the pointer the wrapper passes in need not be valid once the
    // call is over.
    qe_repair_report_options options;
    size_t capacity;
};

// The script and the call log are globals because the replacement is installed as a plain function
// pointer, which has no place for state.
std::deque<Step> g_script;
std::vector<Call> g_calls;

int32_t scriptedAnalyze(const char* path, const qe_repair_report_options* options, char* out,
                        size_t outSize, size_t* outRequired)
{
    // The call is recorded before the script is checked, so a call too many still shows up in
    // g_calls.
    g_calls.push_back({QByteArray(path), *options, outSize});
    // An unplanned call gets a result that is not 0 and so cannot pass for a success.
    if (g_script.empty())
        return 99;
    const Step step = g_script.front();
    g_script.pop_front();
    *outRequired = step.required;
    // Only success writes bytes, and never more than the caller's buffer holds.
    if (step.result == 0)
        std::memcpy(out, step.payload.constData(), std::min(size_t(step.payload.size()), outSize));
    return step.result;
}

// A well-formed answer: the text and its terminating zero, with required counting both.
Step report(const QByteArray& json)
{
    // For "{}" this makes three bytes and a required size of 3. The zero must be appended by hand,
    // since size() does not count the one QByteArray keeps after its data.
    QByteArray bytes = json;
    bytes.append('\0');
    return Step{0, size_t(bytes.size()), bytes};
}

class RepairReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_script.clear();
        g_calls.clear();
        // The replacement stays in force for the whole process until TearDown passes null, which
        // brings back the linked library.
        RepairReport::setAnalyzeFunction(&scriptedAnalyze);
    }
    void TearDown() override { RepairReport::setAnalyzeFunction(nullptr); }
};

TEST_F(RepairReportTest, PathChecksHappenBeforeTheLibrary)
{
    AppError error;
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(QString(), RepairReport::defaultOptions(), &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("The file path must not be empty."));
    EXPECT_EQ(error.domain, QStringLiteral("com.quennard.Mendcraft.RepairReport"));

    // In a C string this path would end at "/tmp/a", and the library would look at another file
    // than the one asked for. It has to be refused before the conversion loses that fact.
    const QString withZero = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b.mp4");
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(withZero, RepairReport::defaultOptions(), &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("The file path is not valid UTF-8."));

    // Half of a surrogate pair has no UTF-8 form. Converting it anyway would put a replacement
    // character into the path and so name a different file.
    const QString loneSurrogate = QStringLiteral("/tmp/") + QChar(0xD800) + QStringLiteral(".mp4");
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(loneSurrogate, RepairReport::defaultOptions(), &error));
    EXPECT_EQ(error.message, QStringLiteral("The file path is not valid UTF-8."));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RepairReportTest, PassesPathAndTheWidenedOptionsRecord)
{
    g_script = {report("{}")};
    // The overload that takes options and no JSON parsing returns the text itself. The umlaut
    // takes two bytes in UTF-8, so a Latin-1 conversion of the path would fail the check below.
    const auto json = RepairReport::analyzeFileAtPath(QStringLiteral("/tmp/ümlaut.mp4"),
                                                      RepairReportOptions{1234, 7, 2, 9});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, QStringLiteral("{}"));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].path, QStringLiteral("/tmp/ümlaut.mp4").toUtf8());
    // structSize is not among the four values given above; the wrapper fills it in.
    EXPECT_EQ(g_calls[0].options.structSize, 24u);
    EXPECT_EQ(g_calls[0].options.timeoutMs, 1234u);
    EXPECT_EQ(g_calls[0].options.samplePoints, 7u);
    EXPECT_EQ(g_calls[0].options.framesPerSample, 2u);
    EXPECT_EQ(g_calls[0].options.reserved, 9u);
    // This is the size of the first buffer, and the growth cases below start from it.
    EXPECT_EQ(g_calls[0].capacity, 65536u);
    const RepairReportOptions defaults = RepairReport::defaultOptions();
    EXPECT_EQ(defaults.timeoutMs, 5000u);
    EXPECT_EQ(defaults.samplePoints, 3u);
    EXPECT_EQ(defaults.framesPerSample, 5u);
    EXPECT_EQ(defaults.reserved, 0u);
}

struct GrowthCase
{
    const char* name;
    size_t required;
    // The capacity expected on the second call; the first call has 65536 bytes.
    size_t retryCapacity;
};

class BufferGrowthTest : public RepairReportTest, public ::testing::WithParamInterface<GrowthCase>
{
};

TEST_P(BufferGrowthTest, RetriesOnceWithTheGrownBuffer)
{
    // Result 4 means that the buffer was too small, with the required size telling how much is
    // needed. The second step succeeds, so two calls in all show that one retry was enough.
    g_script = {Step{4, GetParam().required, {}}, report("{\"ok\":1}")};
    ASSERT_TRUE(RepairReport::analyzeFileAtPath("/f.mp4", RepairReport::defaultOptions()));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].capacity, GetParam().retryCapacity);
}

// The new size is the larger of twice the old one and what is asked for: 100000 fits in 2 x 65536
// = 131072, while 200000 does not and is taken as it is. The size 67108864 is the cap itself and
// is still allowed.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferGrowthTest,
                         ::testing::Values(GrowthCase{"doubles", 100000, 131072},
                                           GrowthCase{"takes_what_is_asked", 200000, 200000},
                                           GrowthCase{"up_to_the_cap", 67108864, 67108864}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepairReportTest, BufferThatCannotGrowIsError4)
{
    AppError error;
    // 70000000 lies above the cap of 67108864, so the wrapper has to give up without trying to
    // allocate it.
    g_script = {Step{4, 70000000, {}}};
    EXPECT_FALSE(RepairReport::analyzeFileAtPath("/f.mp4", RepairReport::defaultOptions(), &error));
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.message, QStringLiteral("The repair report requires 70000000 bytes, exceeding the "
                                            "supported buffer size."));
    EXPECT_EQ(error.value("requiredSize").toULongLong(), 70000000u);

    g_calls.clear();
    g_script = {Step{4, 100, {}}}; // asks for less than it already had
    EXPECT_FALSE(RepairReport::analyzeFileAtPath("/f.mp4", RepairReport::defaultOptions(), &error));
    EXPECT_EQ(error.code, 4);
    // The 100 bytes asked for already fit in the 65536 offered, so growing cannot help. The single
    // call shows that the wrapper stops instead of asking again.
    EXPECT_EQ(g_calls.size(), 1u);
}

struct ResultCase
{
    const char* name;
    // The number the library returns, as opposed to code, which is what the caller sees in the
    // error.
    int32_t result;
    qint64 code;
    const char* message;
};

class LibraryResultTest : public RepairReportTest, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(LibraryResultTest, MapsToItsError)
{
    AppError error;
    g_script = {Step{GetParam().result, 0, {}}};
    EXPECT_FALSE(RepairReport::JSONStringByAnalyzingFileAtPath("/f.mp4", &error));
    EXPECT_EQ(error.code, GetParam().code);
    EXPECT_EQ(error.message, QString::fromUtf8(GetParam().message));
    // The library's own number is kept beside the mapped code. Results 9 and -3 both become code
    // 7, and this value is what still tells them apart.
    EXPECT_EQ(error.value("sdkResult").toInt(), GetParam().result);
}

// Results 1, 2, 3 and 5 keep their number as the error code, and unknown ones, negative included,
// share 7. Result 4 is absent because it starts the buffer growth tested above.
INSTANTIATE_TEST_SUITE_P(
    Results, LibraryResultTest,
    ::testing::Values(ResultCase{"invalid_argument", 1, 1, "The repair report argument is invalid."},
                      ResultCase{"missing", 2, 2, "The file to analyze does not exist."},
                      ResultCase{"unsupported", 3, 3, "The file format is not supported."},
                      ResultCase{"unreadable", 5, 5, "The repair report SDK could not read the file."},
                      ResultCase{"unknown_9", 9, 7, "The repair report SDK failed with result: 9."},
                      ResultCase{"negative", -3, 7, "The repair report SDK failed with result: -3."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResponseCase
{
    const char* name;
    Step step;
    const char* message;
};

class InvalidResponseTest : public RepairReportTest, public ::testing::WithParamInterface<ResponseCase>
{
};

TEST_P(InvalidResponseTest, IsError6)
{
    AppError error;
    // The library reports success in all these cases, so the wrapper must check the size, the
    // terminator and the encoding itself before it trusts the bytes.
    g_script = {GetParam().step};
    EXPECT_FALSE(RepairReport::JSONStringByAnalyzingFileAtPath("/f.mp4", &error));
    EXPECT_EQ(error.code, 6);
    EXPECT_EQ(error.message, QString::fromUtf8(GetParam().message));
}

// The explicit lengths keep the zero inside the literal, which would otherwise end the string.
// Size 65537 is one more than the buffer holds, and in no_terminator the last of the two counted
// bytes is the brace. The byte 0xff cannot occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Responses, InvalidResponseTest,
    ::testing::Values(
        ResponseCase{"size_zero", Step{0, 0, QByteArray("{}\0", 3)}, "The repair report SDK returned an invalid response."},
        ResponseCase{"size_beyond_buffer", Step{0, 65537, QByteArray("{}\0", 3)}, "The repair report SDK returned an invalid response."},
        ResponseCase{"no_terminator", Step{0, 2, QByteArray("{}")}, "The repair report SDK returned an invalid response."},
        ResponseCase{"invalid_utf8", Step{0, 4, QByteArray("{\xff}\0", 4)}, "The repair report SDK returned invalid UTF-8."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JSON ------------------------------------------------------------------------------------

struct JsonCase
{
    const char* name;
    const char* json;
    qint64 code;            // 0: success
    const char* message;    // for failures
    quint64 percent;        // for successes
    QStringList codes;      // for successes
};

class JsonTest : public ::testing::TestWithParam<JsonCase>
{
};

TEST_P(JsonTest, Reads)
{
    const JsonCase& c = GetParam();
    AppError error;
    // The library is not involved here, which is why this suite does without the scripted fixture.
    const auto result = RepairReport::analysisResultFromJSONString(QString::fromUtf8(c.json), &error);
    if (c.code == 0) {
        // ASSERT protects the dereferences below and prints the error message when a report that
        // should be read is refused.
        ASSERT_TRUE(result) << error.message.toStdString();
        EXPECT_EQ(result->damagePercent(), c.percent);
        EXPECT_EQ(result->issueCodeValues(), c.codes);
    } else {
        EXPECT_FALSE(result);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
}

// A number that is out of range or has a fraction gets this message; a missing, null or string
// percent gets the next one.
const char* const kWhole = "The repair report damagePercent must be an integer from 0 to 100.";
const char* const kNumeric = "The repair report JSON must contain a numeric damagePercent.";
const char* const kRoot = "The repair report JSON root must be an object.";
const char* const kIssues = "The repair report JSON must contain an issues array.";

// In malformed_issues_skipped_not_replaced, track_corrupt is missing from the result although it
// is well formed: the blank second entry uses up one of the first three places, and the fourth
// entry does not move up. The value 42.0 passes because it is whole, and true counts as 1. The
// 1e300 cases lie far beyond any integer type, so the range has to be checked before the number is
// converted.
INSTANTIATE_TEST_SUITE_P(
    Reports, JsonTest,
    ::testing::Values(
        JsonCase{"full_damage_no_issues", R"({"damagePercent":100,"issues":[]})", 0, "", 100, {}},
        JsonCase{"whole_float_passes", R"({"damagePercent":42.0,"issues":[]})", 0, "", 42, {}},
        JsonCase{"boolean_passes_as_one", R"({"damagePercent":true,"issues":[]})", 0, "", 1, {}},
        JsonCase{"malformed_issues_skipped_not_replaced",
                 R"({"damagePercent":25,"issues":[{"code":"header_corrupt"},{"code":""},{"code":"index_corrupt"},{"code":"track_corrupt"}]})",
                 0, "", 25, {"header_corrupt", "index_corrupt"}},
        JsonCase{"non_objects_and_non_strings_skipped",
                 R"({"damagePercent":5,"issues":["x",{"code":7},{"code":"content_damaged"}]})", 0, "", 5,
                 {"content_damaged"}},
        JsonCase{"above_100", R"({"damagePercent":101,"issues":[]})", 6, kWhole, 0, {}},
        JsonCase{"negative", R"({"damagePercent":-1,"issues":[]})", 6, kWhole, 0, {}},
        JsonCase{"fraction", R"({"damagePercent":42.5,"issues":[]})", 6, kWhole, 0, {}},
        JsonCase{"huge", R"({"damagePercent":1e300,"issues":[]})", 6, kWhole, 0, {}},
        JsonCase{"huge_negative", R"({"damagePercent":-1e300,"issues":[]})", 6, kWhole, 0, {}},
        JsonCase{"string_percent", R"({"damagePercent":"30","issues":[]})", 6, kNumeric, 0, {}},
        JsonCase{"missing_percent", R"({"issues":[]})", 6, kNumeric, 0, {}},
        JsonCase{"null_percent", R"({"damagePercent":null,"issues":[]})", 6, kNumeric, 0, {}},
        JsonCase{"missing_issues", R"({"damagePercent":3})", 6, kIssues, 0, {}},
        JsonCase{"issues_object", R"({"damagePercent":3,"issues":{}})", 6, kIssues, 0, {}},
        JsonCase{"array_root", R"([1,2])", 6, kRoot, 0, {}},
        JsonCase{"not_json", R"({"damagePercent":)", 6, kRoot, 0, {}},
        JsonCase{"empty", "", 1, "The repair report JSON must not be empty.", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A report cut short keeps what its finished checks found and says it is not the whole verdict.
TEST(RepairReportJson, APartialReportIsNotFullyChecked)
{
    // A report counts as complete unless analysis is an object whose status is "partial". With no
    // analysis at all, or with the bare string "partial" in its place, it still counts as fully
    // checked.
    const struct
    {
        const char* json;
        bool fullyChecked;
    } cases[] = {
        {R"({"damagePercent":0,"issues":[]})", true},
        {R"({"damagePercent":0,"issues":[],"analysis":{"status":"complete"}})", true},
        {R"({"damagePercent":0,"issues":[],"analysis":"partial"})", true},
        {R"({"damagePercent":25,"issues":[{"code":"structure_corrupt"}],"analysis":{"status":"partial",)"
         R"("timeout":true,"readLimit":false,"finishedStages":["pdf_text"],"unfinishedStages":["pdfium"]}})",
         false},
    };
    for (const auto& c : cases) {
        const auto result = RepairReport::analysisResultFromJSONString(QString::fromUtf8(c.json));
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(result->fullyChecked(), c.fullyChecked) << c.json;
    }
    // The index relies on the partial report staying fourth in the list above. Its percent and its
    // issue code must survive although the check was cut short.
    const auto partial = RepairReport::analysisResultFromJSONString(QString::fromUtf8(cases[3].json));
    EXPECT_EQ(partial->damagePercent(), 25u);
    EXPECT_EQ(partial->issueCodeValues(), QStringList{"structure_corrupt"});
    EXPECT_TRUE(RepairReport::fallbackResult()->fullyChecked());
}

TEST(RepairReportJson, ErrorsCarryTheValueFoundAndTheParserError)
{
    AppError error;
    EXPECT_FALSE(RepairReport::analysisResultFromJSONString(R"({"damagePercent":101,"issues":[]})", &error));
    // The rejected number travels with the error, so a caller can report what was found and not
    // only that it was wrong.
    EXPECT_EQ(error.value("damagePercent").toInt(), 101);
    EXPECT_FALSE(RepairReport::analysisResultFromJSONString("{nope", &error));
    EXPECT_TRUE(error.userInfo.contains("NSUnderlyingError"));
    // No error out-parameter is fine too.
    EXPECT_FALSE(RepairReport::analysisResultFromJSONString("[]"));
    const auto fallback = RepairReport::fallbackResult();
    // The fallback is a fixed result of 30 percent with no issue codes, and it counts as fully
    // checked.
    EXPECT_EQ(fallback->damagePercent(), 30u);
    EXPECT_TRUE(fallback->issueCodeValues().isEmpty());
}

TEST_F(RepairReportTest, AnalyzeChainsBothStepsAndReportsTheFailingOne)
{
    g_script = {report(R"({"damagePercent":12,"issues":[{"code":"header_corrupt"}]})")};
    // Called without options, this overload runs both steps and returns the parsed result instead
    // of the JSON text.
    const auto result = RepairReport::analyzeFileAtPath(QStringLiteral("/f.jpg"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->damagePercent(), 12u);
    EXPECT_EQ(result->issueCodeValues(), QStringList{"header_corrupt"});

    AppError error;
    // The library succeeds here and the parsing fails, so the error must come from the second
    // step, with code 6.
    g_script = {report(R"({"damagePercent":"x","issues":[]})")};
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(QStringLiteral("/f.jpg"), &error));
    EXPECT_EQ(error.code, 6);
    // Now the library fails with 2. The code must be 2 and not 6, which shows that the parsing
    // step does not run on or replace the first error.
    g_script = {Step{2, 0, {}}};
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(QStringLiteral("/f.jpg"), &error));
    EXPECT_EQ(error.code, 2);
}

TEST(RepairReportLibrary, RealCallThroughTheLinkedLibrary)
{
    // Null selects the linked library. The test sets it itself because it has no fixture to do so.
    RepairReport::setAnalyzeFunction(nullptr);
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(dir.filePath("photo.png")));
    AppError error;
    const auto result = RepairReport::analyzeFileAtPath(dir.filePath("photo.png"), &error);
    ASSERT_TRUE(result) << error.message.toStdString();
    // Only the upper bound is checked, so the test does not depend on the exact percent the
    // library gives for a plain image.
    EXPECT_LE(result->damagePercent(), 100u);

    // The same code as in the scripted case "missing", this time produced by the real library, so
    // the script and the library agree on it.
    EXPECT_FALSE(RepairReport::analyzeFileAtPath(dir.filePath("missing.png"), &error));
    EXPECT_EQ(error.code, 2);
}

} // namespace
