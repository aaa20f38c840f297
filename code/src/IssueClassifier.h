#pragma once

// The analyzer's vocabulary: every check reports a dotted evidence code with an issue hint, and
// this turns it into a finding of one of the issue types the application knows. Evidence with
// no row becomes the note "classification.unmapped_reason:<code>" and nothing else.

#include <cstdint>
#include <string>
#include <string_view>

#include "RepairReport.h"

namespace qe_repair_report {

struct Classification {
    bool matched = false;  // when false the other fields carry no meaning
    std::string issueType;
    std::string publicCode;
    Dimension dimension = Dimension::Content;
    int32_t kind = 0;
    uint32_t order = 0;
};

// Video and image evidence is looked up by its code alone (the hint is not consulted); document
// evidence takes its issue type from the hint. Exact, case-sensitive comparisons. Pure.
Classification ClassifyEvidence(std::string_view category, std::string_view hint,
                                std::string_view evidence);

// Records one observation in analysis: merges it into the finding with the same issue type and
// public code (confidence, severity and kind rise to the highest, order falls to the lowest),
// appends a new finding, or notes the unmapped code. A null or empty evidence code is ignored;
// a null hint counts as empty.
void AddFinding(Analysis& analysis, const char* hint, Confidence confidence, Severity severity,
                const char* evidence);

}  // namespace qe_repair_report
