#pragma once

// Signature tests for the formats that have no structure walk of their own: does the read
// buffer begin with (or, for text formats, contain) what a file of its extension must, plus one
// further structural test for a few formats. AnalyzeBasicSignature (declared in
// AnalysisStages.h) runs the rule that the analysis's category and extension select; this
// header exposes the rule lookup for tests and tools.

#include <string_view>

namespace qe_repair_report {

// True when category and extension select a rule with a signature test. Extensions without one
// (txt has only its further test; crw, raw, rsv and the like have nothing) get the note
// "analysis.signature_rule.unavailable" from AnalyzeBasicSignature.
bool HasSignatureRule(std::string_view category, std::string_view extension);

}  // namespace qe_repair_report
