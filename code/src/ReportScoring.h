#pragma once

// Turns the findings of one analysis into the damage percent and the schema-3 JSON report.
// Other hosts compare reports byte for byte, so the arithmetic order, the rounding and the text
// layout here are part of the contract.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RepairReport.h"

namespace qe_repair_report {

// One issue of the report: all findings of one issue type.
struct GroupedIssue {
    std::string issueType;
    Confidence confidence = Confidence::Low;  // highest of its findings
    Severity severity = Severity::Minor;      // highest of its findings
    Dimension dimension = Dimension::Content; // from the first of its findings
    uint32_t order = 0;                       // smallest of its findings
    std::vector<Finding> findings;            // sorted by publicCode
};

// Groups findings by issue type, ordered by severity and confidence (both descending), then
// order and issue type (ascending).
std::vector<GroupedIssue> GroupFindings(const Analysis& analysis);

// Writes and returns damagePercent (the worst finding of each dimension, weighted, summed and
// rounded half up) and writes depth.
int32_t Score(Analysis& analysis);

// The report: {"schemaVersion":3,"fileType":...,"damagePercent":...,"issues":[...]} with no
// whitespace, built from the stored damagePercent. A partial analysis adds, last,
// "analysis":{"status":"partial","timeout":<the deadline passed>,"readLimit":<a stage stopped at
// its read limit>,"finishedStages":[...],"unfinishedStages":[...]}: the issues then hold only
// what the finished stages found, and a host shows the file as not fully checked.
std::string ToJson(const Analysis& analysis);

// Escapes text for use between double quotes: \n, \\, \", other control bytes as \u00XX, every
// byte from 0x20 up unchanged.
std::string Escape(std::string_view text);

std::string_view DimensionText(Dimension dimension);
std::string_view ConfidenceText(Confidence confidence);
std::string_view SeverityText(Severity severity);

}  // namespace qe_repair_report
