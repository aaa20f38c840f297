/*
 * Reduces the findings of one analysis to a damage percent and, separately, to a list of issues
 * written as JSON. Score stores damagePercent and depth in the Analysis; ToJson only reads that
 * record, so Score has to run first or the report shows the initial 0. Score weighs the single
 * findings while ToJson groups them anew on each call, so the way findings are grouped has no
 * effect on the percent. Strings held by the analysis pass through Escape on their way into the
 * report, and the fixed enum words are appended as they are.
 */
#include "ReportScoring.h"

#include <algorithm>
#include <charconv>

namespace qe_repair_report {
namespace {

double ConfidenceWeight(Confidence confidence)
{
    // The default branch serves Low and also takes a value outside the enum, so such a value
    // weighs as little as possible.
    switch (confidence) {
    case Confidence::High:
        return 1.0;
    case Confidence::Medium:
        return 0.65;
    default:
        return 0.35;
    }
}

double SeverityWeight(Severity severity)
{
    switch (severity) {
    case Severity::Critical:
        return 1.0;
    case Severity::Major:
        return 0.7;
    default:
        return 0.4;
    }
}

// The four weights add up to 100, the largest damage percent.
double DimensionWeight(Dimension dimension)
{
    // Content takes the default branch and carries the largest share. A medium, critical header
    // finding, for example, is worth 0.65 * 25 * 1.0 = 16.25.
    switch (dimension) {
    case Dimension::Header:
    case Dimension::Structure:
        return 25.0;
    case Dimension::Metadata:
        return 10.0;
    default:
        return 40.0;
    }
}

bool PublicCodeLess(const Finding& a, const Finding& b)
{
    // std::string compares through char_traits<char>, which compares as unsigned char.
    return a.publicCode < b.publicCode;
}

bool GroupBefore(const GroupedIssue& a, const GroupedIssue& b)
{
    // The enumerators rise with their gravity, so the greater value sorts first. GroupFindings
    // makes one group per issue type, so the last comparison settles any remaining tie and the
    // result does not depend on std::sort keeping equal elements in place.
    if (a.severity != b.severity)
        return a.severity > b.severity;
    if (a.confidence != b.confidence)
        return a.confidence > b.confidence;
    if (a.order != b.order)
        return a.order < b.order;
    return a.issueType < b.issueType;
}

void AppendStringArray(std::string& out, const std::vector<std::string>& texts)
{
    out += '[';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += Escape(texts[i]);
        out += '"';
    }
    out += ']';
}

bool HasNote(const Analysis& analysis, std::string_view note)
{
    return std::find(analysis.notes.begin(), analysis.notes.end(), note) != analysis.notes.end();
}

// Only a report cut short carries the mark, so a complete report stays byte for byte what it
// always was and older hosts, which read only damagePercent and issues, lose nothing.
void AppendPartialMark(std::string& out, const Analysis& analysis)
{
    if (analysis.status != "partial")
        return;
    // The text opens with a comma because ToJson appends it directly after the closed issues
    // array.
    out += R"(,"analysis":{"status":"partial","timeout":)";
    // A timeout and a read limit both set the status "partial", so the status cannot tell them
    // apart. The note identifies the timeout, and both values can be true in one report.
    out += HasNote(analysis, "analysis.timeout") ? "true" : "false";
    out += R"(,"readLimit":)";
    out += analysis.readLimitReached ? "true" : "false";
    out += R"(,"finishedStages":)";
    AppendStringArray(out, analysis.finishedStages);
    out += R"(,"unfinishedStages":)";
    AppendStringArray(out, analysis.unfinishedStages);
    out += '}';
}

void AppendInteger(std::string& out, int64_t value)
{
    // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code needs no check. std::to_chars ignores the locale and writes no
    // terminator, which is why the digits are appended as a pointer range.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

std::string_view DimensionText(Dimension dimension)
{
    switch (dimension) {
    case Dimension::Header:
        return "header";
    case Dimension::Structure:
        return "structure";
    case Dimension::Metadata:
        return "metadata";
    default:
        return "content";
    }
}

std::string_view ConfidenceText(Confidence confidence)
{
    switch (confidence) {
    case Confidence::High:
        return "high";
    case Confidence::Medium:
        return "medium";
    default:
        return "low";
    }
}

std::string_view SeverityText(Severity severity)
{
    switch (severity) {
    case Severity::Critical:
        return "critical";
    case Severity::Major:
        return "major";
    default:
        return "minor";
    }
}

std::vector<GroupedIssue> GroupFindings(const Analysis& analysis)
{
    std::vector<GroupedIssue> groups;
    for (const Finding& finding : analysis.findings) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupedIssue& g) {
            return g.issueType == finding.issueType;
        });
        if (group != groups.end()) {
            // The two maxima are taken independently: a (high, minor) and a (low, critical)
            // finding of one type make a group that is high and critical, though neither finding
            // is both.
            group->confidence = std::max(group->confidence, finding.confidence);
            group->severity = std::max(group->severity, finding.severity);
            group->order = std::min(group->order, finding.order);
            group->findings.push_back(finding);
        } else {
            groups.push_back(GroupedIssue{finding.issueType, finding.confidence, finding.severity,
                                          finding.dimension, finding.order, {finding}});
        }
    }
    // Sorting by code removes the influence of arrival order on the list, as long as the codes
    // within a group are distinct.
    for (GroupedIssue& group : groups)
        std::sort(group.findings.begin(), group.findings.end(), PublicCodeLess);
    std::sort(groups.begin(), groups.end(), GroupBefore);
    return groups;
}

// Keeps the largest weighted value of each dimension and adds the four up. A (high, critical)
// header finding gives 25 and a (medium, major) content finding 0.65 * 40 * 0.7 = 18.2; the sum
// 43.2 plus 0.5 truncates to 43. Nothing carries over from an earlier call, so it can be run again
// after findings were added.
int32_t Score(Analysis& analysis)
{
    // One maximum per dimension: several findings in one dimension do not add up.
    double header = 0.0;
    double structure = 0.0;
    double content = 0.0;
    double metadata = 0.0;
    for (const Finding& finding : analysis.findings) {
        // Multiplied in this order: other hosts reproduce the percent bit for bit.
        const double value = (ConfidenceWeight(finding.confidence) *
                              DimensionWeight(finding.dimension)) *
                             SeverityWeight(finding.severity);
        // Points at the running maximum of this finding's dimension; content is preset, so the
        // default branch has nothing to do.
        double* maximum = &content;
        switch (finding.dimension) {
        case Dimension::Header:
            maximum = &header;
            break;
        case Dimension::Structure:
            maximum = &structure;
            break;
        case Dimension::Metadata:
            maximum = &metadata;
            break;
        default:
            break;
        }
        if (value > *maximum)
            *maximum = value;
    }
    // The summation order is the contract too: (medium, critical) structure, (low, major) content
    // and (low, major) metadata sum to 28.4999..., which truncates to 28 and not 29.
    const double sum = structure + (0.0 + header) + content + metadata;
    // The sum lies between 0 and 100, so the cast cannot overflow, and truncating after adding a
    // half rounds to the nearest integer.
    analysis.damagePercent = static_cast<int32_t>(sum + 0.5);

    // A level other than 1 or 2 gives depth 0. A partial analysis that reached level 2 is lowered
    // to 1, while one at level 1 keeps its depth.
    analysis.depth = analysis.level == 2 ? 2 : analysis.level == 1 ? 1 : 0;
    if (analysis.status == "partial" && analysis.depth == 2)
        analysis.depth = 1;
    return analysis.damagePercent;
}

std::string Escape(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where plain char is signed, a UTF-8 byte from 0x80 up would be negative and fall into
        // the control byte branch below; the conversion keeps it unchanged in the output.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x0A) {
            out += "\\n";
        } else if (byte == 0x5C) {
            out += "\\\\";
        } else if (byte == 0x22) {
            out += "\\\"";
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string ToJson(const Analysis& analysis)
{
    std::string json;
    json.reserve(256);
    json += R"({"schemaVersion":3,"fileType":")";
    json += Escape(analysis.fileType);
    json += R"(","damagePercent":)";
    AppendInteger(json, analysis.damagePercent);
    json += R"(,"issues":[)";
    // Puts a comma before each issue but the first, so an analysis without findings yields an
    // empty array.
    bool first = true;
    for (const GroupedIssue& group : GroupFindings(analysis)) {
        if (!first)
            json += ',';
        first = false;
        json += R"({"code":")";
        json += Escape(group.issueType);
        json += R"(","dimension":")";
        json += DimensionText(group.dimension);
        json += R"(","confidence":")";
        json += ConfidenceText(group.confidence);
        json += R"(","severity":")";
        json += SeverityText(group.severity);
        json += R"("})";
    }
    json += ']';
    AppendPartialMark(json, analysis);
    json += '}';
    return json;
}

}  // namespace qe_repair_report
