#pragma once

// Helpers shared by the walk tests: flattened views of what an analysis recorded, so a table row
// can state its expectation as a list of evidence codes and notes.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "RepairReport.h"

namespace qe_repair_report {

// Prints a finding readably in gtest failure messages.
inline void PrintTo(const Finding& f, std::ostream* os)
{
    *os << f.issueType << "/" << f.publicCode << " c" << static_cast<int>(f.confidence) << " s"
        << static_cast<int>(f.severity) << " [";
    for (const std::string& e : f.evidence)
        *os << e << " ";
    *os << "]";
}

}  // namespace qe_repair_report

namespace qe_walk_tests {

using qe_repair_report::Analysis;
using qe_repair_report::Confidence;
using qe_repair_report::Finding;
using qe_repair_report::Severity;

// Every evidence code of every finding, in finding order then arrival order.
inline std::vector<std::string> EvidenceOf(const Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const Finding& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    return codes;
}

inline const Finding* FindingWith(const Analysis& analysis, const std::string& evidence)
{
    for (const Finding& finding : analysis.findings) {
        if (std::find(finding.evidence.begin(), finding.evidence.end(), evidence) !=
            finding.evidence.end())
            return &finding;
    }
    return nullptr;
}

inline Analysis FreshAnalysis(const std::string& category, const std::string& extension,
                              int32_t level = 1)
{
    Analysis analysis;
    analysis.fileType = category;
    analysis.extension = extension;
    analysis.level = level;
    return analysis;
}

inline qe_repair_report::Deadline Expired()
{
    qe_repair_report::Deadline deadline = qe_repair_report::Deadline::FromNow(0);
    deadline.end = deadline.start;  // the clock already reads at or after end
    return deadline;
}

inline qe_repair_report::Deadline Generous()
{
    return qe_repair_report::Deadline::FromNow(60'000);
}

}  // namespace qe_walk_tests
