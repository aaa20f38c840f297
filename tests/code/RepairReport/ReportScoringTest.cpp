/*
 * Pins down how findings become a damage percent, sorted issue groups and the final JSON text.
 * Findings are built by hand and put in an Analysis; Score stores percent and depth in that
 * record, and ToJson then writes the stored percent next to the issues. A test that wants a
 * computed percent in its JSON must therefore call Score first. The JSON is compared as exact
 * text, so key order and escaping are part of what is fixed here.
 */
#include "ReportScoring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qe_repair_report {
namespace {

using C = Confidence;
using S = Severity;
using D = Dimension;

// The shared default order of 1 makes findings tie on order unless a test sets it. Each finding
// carries one dummy evidence text.
Finding MakeFinding(std::string issueType, std::string publicCode, C confidence, S severity,
                    D dimension, uint32_t order = 1)
{
    Finding f;
    f.issueType = std::move(issueType);
    f.publicCode = std::move(publicCode);
    f.confidence = confidence;
    f.severity = severity;
    f.dimension = dimension;
    f.order = order;
    f.evidence = {"e"};
    return f;
}

// Leaves the percent uncomputed and the status at its fresh value, "complete"; tests change these
// themselves.
Analysis WithFindings(const char* fileType, std::vector<Finding> findings)
{
    Analysis analysis;
    analysis.fileType = fileType;
    analysis.findings = std::move(findings);
    return analysis;
}

struct ScoreCase {
    const char* name;
    std::vector<Finding> findings;
    int32_t percent;
};

class ScoreCases : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreCases, DamagePercent)
{
    Analysis analysis = WithFindings("video", GetParam().findings);
    // The percent is both returned and stored in the record; ToJson relies on the stored one.
    EXPECT_EQ(Score(analysis), GetParam().percent);
    EXPECT_EQ(analysis.damagePercent, GetParam().percent);
}

// The expected values fit weights of 25 for header, 25 for structure, 40 for content and 10 for
// metadata, times 1, 0.65 or 0.35 for high, medium or low confidence, times 1, 0.7 or 0.4 for
// critical, major or minor severity. A medium, major content finding gives 40 * 0.65 * 0.7 = 18.2.
// The out-of-range case is 40 * 0.35 * 0.4 = 5.6, rounded to 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreCases,
    ::testing::Values(
        ScoreCase{"none", {}, 0},
        // 25.0 + 17.5 + 18.2 = 60.7
        ScoreCase{"three_dimensions",
                  {MakeFinding("a", "a", C::High, S::Critical, D::Header),
                   MakeFinding("b", "b", C::Medium, S::Major, D::Content),
                   MakeFinding("c", "c", C::High, S::Major, D::Structure)},
                  61},
        // Only the worst of one dimension counts: 40, not 58.2.
        ScoreCase{"worst_content_only",
                  {MakeFinding("a", "a", C::Medium, S::Major, D::Content),
                   MakeFinding("b", "b", C::High, S::Critical, D::Content)},
                  40},
        ScoreCase{"metadata_high_minor", {MakeFinding("a", "a", C::High, S::Minor, D::Metadata)}, 4},
        // 16.25 + 9.8 + 2.45 is 28.5 on paper; the contract's order of doubles gives 28.
        ScoreCase{"summation_order",
                  {MakeFinding("a", "a", C::Medium, S::Critical, D::Structure),
                   MakeFinding("b", "b", C::Low, S::Major, D::Content),
                   MakeFinding("c", "c", C::Low, S::Major, D::Metadata)},
                  28},
        ScoreCase{"all_worst",
                  {MakeFinding("a", "a", C::High, S::Critical, D::Header),
                   MakeFinding("b", "b", C::High, S::Critical, D::Structure),
                   MakeFinding("c", "c", C::High, S::Critical, D::Content),
                   MakeFinding("d", "d", C::High, S::Critical, D::Metadata)},
                  100},
        // Values outside the scales weigh as low and minor; an unknown dimension as content.
        ScoreCase{"out_of_range_values",
                  {MakeFinding("a", "a", static_cast<C>(9), static_cast<S>(-1),
                               static_cast<D>(7))},
                  6}),
    [](const auto& info) { return std::string(info.param.name); });

struct DepthCase {
    int32_t level;
    const char* status;
    int32_t depth;
};

TEST(Score, DepthFollowsLevelAndDropsBelowTwoWhenPartial)
{
    // Depth 2 needs level 2 and a complete status; a partial analysis at level 2 drops to 1, while
    // levels 1 and 0 stay as they are. A level of 5 gives depth 0 and is not cut down to the
    // highest depth.
    for (const DepthCase& test : {DepthCase{2, "complete", 2}, DepthCase{2, "partial", 1},
                                  DepthCase{1, "partial", 1}, DepthCase{1, "complete", 1},
                                  DepthCase{0, "partial", 0}, DepthCase{0, "complete", 0},
                                  DepthCase{5, "complete", 0}}) {
        Analysis analysis;
        analysis.level = test.level;
        analysis.status = test.status;
        Score(analysis);
        EXPECT_EQ(analysis.depth, test.depth) << test.level << ' ' << test.status;
    }
}

// Keeps the order of the groups, so comparing the result checks the sorting as well as the names.
std::vector<std::string> IssueTypes(const std::vector<GroupedIssue>& groups)
{
    std::vector<std::string> types;
    for (const GroupedIssue& g : groups)
        types.push_back(g.issueType);
    return types;
}

TEST(GroupFindings, OrdersBySeverityThenConfidenceThenOrderThenName)
{
    // Each rule beats the ones after it. The critical finding leads despite low confidence and
    // order 9. Among the major ones high confidence comes first, so medium_major trails although
    // its order is 0. Then header_corrupt with order 1 precedes the two with order 3, where the
    // name decides: index_corrupt before zeta.
    const Analysis analysis = WithFindings(
        "video", {MakeFinding("index_corrupt", "i", C::High, S::Major, D::Structure, 3),
                  MakeFinding("minor_high", "m", C::High, S::Minor, D::Content, 0),
                  MakeFinding("header_corrupt", "h", C::High, S::Major, D::Header, 1),
                  MakeFinding("critical_low", "c", C::Low, S::Critical, D::Content, 9),
                  MakeFinding("zeta", "z", C::High, S::Major, D::Content, 3),
                  MakeFinding("medium_major", "mm", C::Medium, S::Major, D::Content, 0)});
    EXPECT_EQ(IssueTypes(GroupFindings(analysis)),
              (std::vector<std::string>{"critical_low", "header_corrupt", "index_corrupt", "zeta",
                                        "medium_major", "minor_high"}));
}

TEST(GroupFindings, FoldsOneIssueTypeTakingTheWorstAndTheFirstDimension)
{
    const Analysis analysis = WithFindings(
        "video",
        {MakeFinding("header_corrupt", "video.header.signature_invalid", C::Medium, S::Major,
                     D::Header, 4),
         MakeFinding("other", "x", C::Low, S::Minor, D::Content, 2),
         MakeFinding("header_corrupt", "video.header.ftyp_missing", C::High, S::Critical,
                     D::Structure, 1)});
    const std::vector<GroupedIssue> groups = GroupFindings(analysis);
    // Stops the test here if the count is wrong, since the next lines index into the groups.
    ASSERT_EQ(groups.size(), 2u);
    const GroupedIssue& header = groups[0];
    EXPECT_EQ(header.issueType, "header_corrupt");
    EXPECT_EQ(header.confidence, C::High);
    EXPECT_EQ(header.severity, S::Critical);
    // The dimension comes from the first finding in the input, not from the one with the lowest
    // order or the worst rating, which says structure.
    EXPECT_EQ(header.dimension, D::Header);
    // The group takes the lowest order of its findings, here 1 out of 4 and 1.
    EXPECT_EQ(header.order, 1u);
    ASSERT_EQ(header.findings.size(), 2u);
    // Inside a group the findings are sorted by public code, so the one added last comes first.
    EXPECT_EQ(header.findings[0].publicCode, "video.header.ftyp_missing");
    EXPECT_EQ(header.findings[1].publicCode, "video.header.signature_invalid");
}

TEST(GroupFindings, SortsPublicCodesBytewiseUnsignedPrefixFirst)
{
    const Analysis analysis =
        WithFindings("document", {MakeFinding("t", "b\xC3\xA9", C::Low, S::Minor, D::Content),
                                  MakeFinding("t", "bz", C::Low, S::Minor, D::Content),
                                  MakeFinding("t", "b", C::Low, S::Minor, D::Content)});
    const std::vector<GroupedIssue> groups = GroupFindings(analysis);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> codes;
    for (const Finding& f : groups[0].findings)
        codes.push_back(f.publicCode);
    // The byte C3 is 195 unsigned and sorts after 'z' (122). Compared as signed char it would be
    // -61 and come before it.
    EXPECT_EQ(codes, (std::vector<std::string>{"b", "bz", "b\xC3\xA9"}));
}

TEST(ToJson, ReportsByteForByte)
{
    Analysis empty = WithFindings("image", {});
    Score(empty);
    // A complete analysis has no "analysis" object at all, and an empty issue list is still
    // written as an array.
    EXPECT_EQ(ToJson(empty),
              R"({"schemaVersion":3,"fileType":"image","damagePercent":0,"issues":[]})");

    Analysis video = WithFindings(
        "video", {MakeFinding("header_corrupt", "video.header.ftyp_missing", C::High, S::Critical,
                              D::Header)});
    Score(video);
    EXPECT_EQ(ToJson(video),
              R"({"schemaVersion":3,"fileType":"video","damagePercent":25,"issues":[)"
              R"({"code":"header_corrupt","dimension":"header","confidence":"high","severity":"critical"}]})");
}

// A report cut short says so last; the issues are what the finished stages found.
TEST(ToJson, APartialAnalysisCarriesItsMark)
{
    Analysis analysis = WithFindings(
        "document", {MakeFinding("structure_corrupt", "document.structure_corrupt", C::High,
                                 S::Critical, D::Structure)});
    // Sets the partial status that makes the "analysis" object appear, with its timeout flag true.
    // The stage lists are filled in by hand below.
    MarkTimeout(analysis);
    analysis.finishedStages = {"pdf_text"};
    analysis.unfinishedStages = {"pdfium"};
    Score(analysis);
    EXPECT_EQ(ToJson(analysis),
              R"({"schemaVersion":3,"fileType":"document","damagePercent":25,"issues":[)"
              R"({"code":"structure_corrupt","dimension":"structure","confidence":"high","severity":"critical"}],)"
              R"("analysis":{"status":"partial","timeout":true,"readLimit":false,)"
              R"("finishedStages":["pdf_text"],"unfinishedStages":["pdfium"]}})");

    Analysis limited = WithFindings("document", {});
    // Sets the other flag and leaves timeout false. The text passed here does not show up in the
    // JSON. With no issues and 0 percent, the "analysis" object is what tells this report from
    // that of a sound file.
    MarkReadLimit(limited, "pdfium.load.read_limit_reached");
    limited.unfinishedStages = {"pdfium"};
    Score(limited);
    EXPECT_EQ(ToJson(limited),
              R"({"schemaVersion":3,"fileType":"document","damagePercent":0,"issues":[],)"
              R"("analysis":{"status":"partial","timeout":false,"readLimit":true,)"
              R"("finishedStages":[],"unfinishedStages":["pdfium"]}})");
}

TEST(ToJson, WritesStoredPercentAndEscapesTextsAndStaysValidJson)
{
    Analysis analysis = WithFindings(
        "vid\"eo\t", {MakeFinding("a\\b\n", "p", static_cast<C>(-1), static_cast<S>(-1),
                                 static_cast<D>(5)),
                      MakeFinding("m", "p", C::Medium, S::Major, D::Metadata)});
    // Score is not called, so this value must come out as it stands, neither computed again nor
    // clamped to 0.
    analysis.damagePercent = -7;
    const std::string json = ToJson(analysis);
    // The medium, major issue is written first although it was added second. Ratings outside the
    // scales are written as low and minor, and the unknown dimension as content, the same fallback
    // the scoring uses.
    EXPECT_EQ(json,
              R"({"schemaVersion":3,"fileType":"vid\"eo\u0009","damagePercent":-7,"issues":[)"
              R"({"code":"m","dimension":"metadata","confidence":"medium","severity":"major"},)"
              R"({"code":"a\\b\n","dimension":"content","confidence":"low","severity":"minor"}]})");
    // Parsing the text back shows that the escapes stand for the original characters.
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["fileType"], "vid\"eo\t");
    EXPECT_EQ(parsed["issues"][1]["code"], "a\\b\n");
}

TEST(Escape, EachByteClass)
{
    struct Case {
        // An owning string, because the first case needs a NUL byte as its input.
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {std::string(1, '\0'), "\\u0000"},
        {"\t", "\\u0009"},
        {"\n", "\\n"},
        {"\r", "\\u000d"},
        {"\x1F", "\\u001f"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\x7F", "\x7F"},
        {"\xFF", "\xFF"},
        {"/ ~", "/ ~"},
        {"a\tb\r\"\xC3\xA9", "a\\u0009b\\u000d\\\"\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escape(c.input), c.output) << ::testing::PrintToString(c.input);
}

}  // namespace
}  // namespace qe_repair_report
