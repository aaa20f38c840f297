#pragma once
// The kinds the history list can be narrowed to. The raw values are the English titles and the
// localization keys; a record shows under a filter other than all when its type text equals the
// filter's raw value.
#include <QList>
#include <QString>

#include <optional>

#include "Model/RepairFileType.h"

enum class RepairRecordFilterType { all, video, picture, document, audio };

namespace RepairRecordFilter {

// "All", "Video", "Image", "Document", "Audio".
QString rawValue(RepairRecordFilterType type);
// Exact, case-sensitive match of a raw value; nullopt for any other text.
std::optional<RepairRecordFilterType> fromRawValue(const QString& rawValue);
// The five cases in declaration order (also the menu's order).
const QList<RepairRecordFilterType>& allCases();
// The filter of a repair kind (0 video, 1 picture, 6 document, 7 audio); all for any other kind.
RepairRecordFilterType forKind(RepairFileType kind);

} // namespace RepairRecordFilter

inline size_t qHash(RepairRecordFilterType type, size_t seed = 0) noexcept
{
    return ::qHash(int(type), seed);
}
