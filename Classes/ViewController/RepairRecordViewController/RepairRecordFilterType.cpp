/*
 * Maps the history filter to its text and back, and finds the filter that fits a repair kind. The
 * enum's numeric values index the text table, and fromRawValue searches by running each case
 * through rawValue, so both directions share one table.
 */
#include "ViewController/RepairRecordViewController/RepairRecordFilterType.h"

namespace {
const char* const kRawValues[] = {"All", "Video", "Image", "Document", "Audio"};
} // namespace

namespace RepairRecordFilter {

QString rawValue(RepairRecordFilterType type)
{
    // kRawValues must keep the enum's declaration order: picture is 2 and so gives "Image".
    return QString::fromLatin1(kRawValues[int(type)]);
}

std::optional<RepairRecordFilterType> fromRawValue(const QString& rawValue)
{
    for (RepairRecordFilterType type : allCases()) {
        // The namespace is spelled out because the parameter hides the function of the same name.
        if (RepairRecordFilter::rawValue(type) == rawValue)
            return type;
    }
    return std::nullopt;
}

const QList<RepairRecordFilterType>& allCases()
{
    static const QList<RepairRecordFilterType> cases = {
        RepairRecordFilterType::all, RepairRecordFilterType::video, RepairRecordFilterType::picture,
        RepairRecordFilterType::document, RepairRecordFilterType::audio,
    };
    return cases;
}

RepairRecordFilterType forKind(RepairFileType kind)
{
    switch (kind) {
    case VideoRepair:
        return RepairRecordFilterType::video;
    case PhotoRepair:
        return RepairRecordFilterType::picture;
    case DocumentRepair:
        return RepairRecordFilterType::document;
    case AudioRepair:
        return RepairRecordFilterType::audio;
    default:
        return RepairRecordFilterType::all;
    }
}

} // namespace RepairRecordFilter
