#pragma once
// The closed set of issue codes that the report analyzer writes, with the texts the health report
// shows for each combination of issue and file kind. Texts are keys of the "Localizable" table.
#include <QList>
#include <QString>

#include <optional>

#include "Model/RepairFileType.h"

enum class RepairReportIssueType {
    headerCorrupt,
    containerCorrupt,
    indexCorrupt,
    trackCorrupt,
    timelineCorrupt,
    codecParametersCorrupt,
    streamIncomplete,
    contentDamaged,
    metadataCorrupt,
    structureCorrupt,
    dataIncomplete,
    pixelDataDamaged,
    encodingParametersCorrupt,
    colorProfileCorrupt,
    sheetMissing,
};

namespace RepairReportIssue {

// Exact, case-sensitive match of the raw value ("header_corrupt"); nullopt for anything else.
std::optional<RepairReportIssueType> fromRawValue(const QString& rawValue);
QString rawValue(RepairReportIssueType type);
// The 15 cases in declaration order.
const QList<RepairReportIssueType>& allCases();

// The health report's fault reason and repair result for the kind, localized; nullopt when the
// combination has none.
std::optional<QString> faultReasonText(RepairReportIssueType type, RepairFileType fileType);
std::optional<QString> repairResultText(RepairReportIssueType type, RepairFileType fileType);
// The code sent with the health report's analytics events; empty when the combination has none.
QString reportResultCodeGA(RepairReportIssueType type, RepairFileType fileType);

} // namespace RepairReportIssue
