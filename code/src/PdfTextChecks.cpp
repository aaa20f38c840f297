// The cheap PDF checks over the driver's read buffer, run before the PDFium probe. They see
// the head and tail of a large file only, so a missing catalog is a suspicion that the probe
// withdraws once the document really loads.

#include "AnalysisStages.h"
#include "IssueClassifier.h"

namespace qe_repair_report {

void AnalyzePdfText(ReadBuffer buffer, Analysis& analysis)
{
    if (!HasText(buffer, "%PDF-")) {
        // Without the header the rest of the buffer is not known to be PDF syntax at all.
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "pdf.header.missing");
        return;
    }
    if (!HasText(buffer, "%%EOF"))
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                   "pdf.eof.missing");
    if (!HasText(buffer, "/Root") && !HasText(buffer, "/Type/Catalog") &&
        !HasText(buffer, "/Type /Catalog"))
        AddFinding(analysis, "structure_corrupt", Confidence::Medium, Severity::Major,
                   "pdf.catalog.not_observed");
}

}  // namespace qe_repair_report
