// The benchmark's document samples hold what their folders say: no finding on a good file, at
// least one on every structurally damaged one, and none where only deflated data was damaged
// (the package checks do not inflate).

#include <gtest/gtest.h>

#include "DocumentSamples.h"
#include "DocumentTestSupport.h"

namespace qe_repair_report_tests {
namespace {

TEST(DocumentSamples, FoldersMatchWhatTheChecksFind)
{
    const TempFolder folder;
    int damaged = 0;
    for (const DocumentSample& sample : MakeDocumentSamples()) {
        const std::string extension = sample.name.substr(sample.name.rfind('.') + 1);
        const qe_repair_report::Analysis analysis = AnalyzeBytes(folder, extension, sample.bytes);
        if (sample.folder == "damaged") {
            ++damaged;
            EXPECT_FALSE(analysis.findings.empty()) << sample.name;
        } else {
            EXPECT_TRUE(analysis.findings.empty()) << sample.folder << "/" << sample.name;
        }
    }
    EXPECT_GE(damaged, 70);
}

}  // namespace
}  // namespace qe_repair_report_tests
