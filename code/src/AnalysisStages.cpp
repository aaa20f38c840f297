// Stages whose checks have not landed yet. Each body moves to its own unit as it is built
// (SignatureChecks, ImageWalks, ContainerWalks, ExternalAnalyzers, the package checks); until
// then a stage records nothing, so the driver's reports hold only what the driver finds itself.

#include "AnalysisStages.h"

namespace qe_repair_report {

IsoBmffState WalkIsoBmff(const std::string&, uint64_t, Analysis&, const Deadline&)
{
    return {};
}

void EvaluateIsoBmff(const IsoBmffState&, Analysis&) {}

AviState WalkAvi(const std::string&, uint64_t, Analysis&, const Deadline&)
{
    return {};
}

void EvaluateAvi(const AviState&, Analysis&) {}

MatroskaState WalkMatroska(const std::string&, uint64_t, Analysis&, const Deadline&)
{
    return {};
}

void EvaluateMatroska(const MatroskaState&, Analysis&) {}

}  // namespace qe_repair_report
