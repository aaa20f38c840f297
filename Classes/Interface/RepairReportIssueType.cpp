/*
 * Translates issue codes between their report spelling and the enum, and finds the texts and
 * analytics code for an issue in a given kind of file. The spelling array is indexed by enum value
 * and drives both conversions as well as the list of cases. The three text functions share one
 * lookup, which picks a table by file kind and then an entry by issue. The tables hold
 * untranslated keys, and localization happens on each call.
 */
#include "Interface/RepairReportIssueType.h"

#include <QHash>

#include "Utilities/Localization.h"

namespace {

struct IssueText
{
    const char* faultReason;
    const char* repairResult;
    // Unique across the three tables, so the code alone tells the file kind as well:
    // metadataCorrupt is "9" for a video and "17" for an image. A new entry needs a number that no
    // other table uses.
    const char* analyticsCode;
};

using Type = RepairReportIssueType;

// Position is meaning: entry 2, "index_corrupt", belongs to the enum value 2, indexCorrupt. A case
// added to the enum needs its string at the same place here, or every later code is read as its
// neighbour.
const char* const kRawValues[] = {
    "header_corrupt",    "container_corrupt", "index_corrupt",
    "track_corrupt",     "timeline_corrupt",  "codec_parameters_corrupt",
    "stream_incomplete", "content_damaged",   "metadata_corrupt",
    "structure_corrupt", "data_incomplete",   "pixel_data_damaged",
    "encoding_parameters_corrupt", "color_profile_corrupt", "sheet_missing",
};

// Null when the kind has no table or its table lacks the issue, for example sheetMissing in a
// video. The returned pointer stays valid until the program ends, because the tables are static
// and never changed; their first-use construction is thread-safe.
const IssueText* textFor(Type type, RepairFileType fileType)
{
    static const QHash<int, IssueText> video = {
        {int(Type::headerCorrupt), {"Corrupted video header", "Video header rebuilt", "1"}},
        {int(Type::containerCorrupt),
         {"Video container structure issue detected", "Video container structure restored", "2"}},
        {int(Type::indexCorrupt), {"Broken video index", "Video index reconstructed", "3"}},
        {int(Type::trackCorrupt),
         {"Audio/video track information issue detected", "Audio/video track information restored", "4"}},
        {int(Type::timelineCorrupt), {"Video timeline issue detected", "Video timeline restored", "5"}},
        {int(Type::codecParametersCorrupt), {"Encoding parameter error", "Encoding parameters restored", "6"}},
        {int(Type::streamIncomplete), {"Incomplete video stream", "Video stream restored", "7"}},
        {int(Type::contentDamaged), {"Video content corruption detected", "Video frames repaired", "8"}},
        {int(Type::metadataCorrupt), {"Video metadata issue detected", "Video metadata restored", "9"}},
    };
    static const QHash<int, IssueText> image = {
        {int(Type::headerCorrupt), {"Corrupted image header", "Image header repaired", "11"}},
        {int(Type::structureCorrupt), {"Image structure issue detected", "Image structure restored", "12"}},
        {int(Type::dataIncomplete), {"Incomplete image data", "Image data recovered", "13"}},
        {int(Type::pixelDataDamaged), {"Corrupted pixel data", "Pixel data repaired", "14"}},
        {int(Type::encodingParametersCorrupt), {"Invalid encoding format", "Encoding format fixed", "15"}},
        {int(Type::colorProfileCorrupt), {"Incorrect color space", "Color space correction", "16"}},
        {int(Type::metadataCorrupt), {"Corrupted image metadata", "Image metadata restored", "17"}},
    };
    static const QHash<int, IssueText> document = {
        {int(Type::headerCorrupt), {"Corrupted file header", "File header refactored", "19"}},
        {int(Type::structureCorrupt), {"Invalid document structure", "Document structure rebuilt", "20"}},
        {int(Type::contentDamaged), {"Corrupted page content", "Page content restored", "21"}},
        {int(Type::sheetMissing), {"Worksheet missing", "Worksheet restored", "22"}},
    };
    const QHash<int, IssueText>* table = nullptr;
    switch (fileType) {
    case VideoRepair: table = &video; break;
    case PhotoRepair: table = &image; break;
    case DocumentRepair: table = &document; break;
    default: return nullptr;
    }
    const auto it = table->constFind(int(type));
    return it == table->constEnd() ? nullptr : &it.value();
}

} // namespace

namespace RepairReportIssue {

// The index of the matching string is the enum value, so the cast is always in range here.
std::optional<RepairReportIssueType> fromRawValue(const QString& rawValue)
{
    for (int i = 0; i < int(std::size(kRawValues)); ++i) {
        if (rawValue == QLatin1String(kRawValues[i]))
            return RepairReportIssueType(i);
    }
    return std::nullopt;
}

QString rawValue(RepairReportIssueType type)
{
    const int index = int(type);
    // The range test covers an enum value made by casting an arbitrary integer; it yields a null
    // string instead of a read past the array.
    return index >= 0 && index < int(std::size(kRawValues)) ? QString::fromLatin1(kRawValues[index])
                                                            : QString();
}

// Built once from the length of the spelling array, so it follows that array without a separate
// list to maintain. The reference may be kept.
const QList<RepairReportIssueType>& allCases()
{
    static const QList<RepairReportIssueType> cases = [] {
        QList<RepairReportIssueType> list;
        for (int i = 0; i < int(std::size(kRawValues)); ++i)
            list.append(RepairReportIssueType(i));
        return list;
    }();
    return cases;
}

std::optional<QString> faultReasonText(RepairReportIssueType type, RepairFileType fileType)
{
    // The lookup result is tested before localizing, so a combination without text stays nullopt
    // and does not become an empty string.
    const IssueText* text = textFor(type, fileType);
    if (!text)
        return std::nullopt;
    return localizedString(text->faultReason);
}

std::optional<QString> repairResultText(RepairReportIssueType type, RepairFileType fileType)
{
    const IssueText* text = textFor(type, fileType);
    if (!text)
        return std::nullopt;
    return localizedString(text->repairResult);
}

// Deliberately not localized: the same event code must be sent whatever the interface language.
QString reportResultCodeGA(RepairReportIssueType type, RepairFileType fileType)
{
    const IssueText* text = textFor(type, fileType);
    return text ? QString::fromLatin1(text->analyticsCode) : QString();
}

} // namespace RepairReportIssue
