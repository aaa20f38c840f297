// Stages whose checks have not landed yet. Each body moves to its own unit as it is built
// (SignatureChecks, ImageWalks, ContainerWalks, ExternalAnalyzers, the package checks); until
// then a stage records nothing, so the driver's reports hold only what the driver finds itself.

#include "AnalysisStages.h"

namespace qe_repair_report {

}  // namespace qe_repair_report
