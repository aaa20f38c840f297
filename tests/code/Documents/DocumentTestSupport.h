#pragma once

// Runs the analyzer over fixture bytes written to a temporary file and checks that the file came
// out untouched.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../common/TempFolder.h"
#include "AnalysisDriver.h"
#include "DocumentFixtures.h"
#include "RepairReport.h"

namespace qe_repair_report_tests {

// What a case expects of the analysis. Evidence codes are compared as a sorted list, so the
// grouping of codes into findings does not matter here.
struct Expected {
    std::vector<std::string> evidence;
    std::vector<std::string> notes;
    std::map<std::string, uint64_t> counts;
    std::map<std::string, bool> facts;
};

inline std::vector<std::string> EvidenceOf(const qe_repair_report::Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const auto& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    std::sort(codes.begin(), codes.end());
    return codes;
}

inline void ExpectAnalysis(const qe_repair_report::Analysis& analysis, Expected expected)
{
    std::sort(expected.evidence.begin(), expected.evidence.end());
    EXPECT_EQ(EvidenceOf(analysis), expected.evidence);
    EXPECT_EQ(analysis.notes, expected.notes);
    EXPECT_EQ(analysis.counts, expected.counts);
    EXPECT_EQ(analysis.facts, expected.facts);
}

// Writes bytes as "fixture.<extension>", analyzes it and checks that neither its bytes nor its
// modification time changed.
inline qe_repair_report::Analysis AnalyzeBytes(const TempFolder& folder, const std::string& extension,
                                               const std::string& bytes,
                                               const qe_repair_report::Deadline* deadline = nullptr)
{
    const std::string path = folder.write("fixture." + extension, bytes);
    struct stat before {};
    ::stat(path.c_str(), &before);

    qe_repair_report::Analysis analysis;
    const qe_repair_report::Options options;
    const int result =
        deadline != nullptr ? qe_repair_report::AnalyzeFile(path, options, *deadline, analysis)
                            : qe_repair_report::AnalyzeFile(path, options, analysis);
    EXPECT_EQ(result, 0);

    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(ReadWholeFile(path) == bytes) << "the analyzed file changed";
    return analysis;
}

}  // namespace qe_repair_report_tests
