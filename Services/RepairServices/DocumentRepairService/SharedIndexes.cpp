/*
 * Mends the tables that cells of a workbook refer to by number, and the references themselves, by
 * splicing the XML text instead of writing it anew. Each public function walks its text with a
 * stream reader; the mending ones record character offsets into the original and hand their edits
 * to PackageXml::applied at the end. mendStylesheet reports how many cell formats there are and
 * stringEntries how many strings, the two kinds of limit mendSheet checks cells against. mendSheet
 * in turn counts the string uses of one sheet, the kind of figure withStringCounts writes into the
 * string table.
 */
#include "SharedIndexes.h"

#include "PackageXml.h"

#include <QMap>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <vector>

namespace SharedIndexes {

namespace {

using PackageXml::applied;
using PackageXml::Edit;
using PackageXml::withAttribute;

// Number formats below this are built in and need no entry of their own.
constexpr qint64 kFirstCustomNumberFormat = 164;

// The lists of a style sheet in the order the format requires them, with the entries a reader
// needs at the least and the plain ones given where the damage left fewer.
struct StyleList
{
    const char* name;
    // Must not exceed the number of entries given, because the filling loop indexes entries up to
    // it.
    int minimum;
    const char* entries[2];
};
// mendStylesheet inserts a missing list before the first later one present, so this order decides
// the place. %1 stands for the root's namespace prefix with its colon, such as x:, or for nothing.
constexpr StyleList kStyleLists[] = {
    {"numFmts", 0, {}},
    {"fonts", 1, {"<%1font><%1sz val=\"11\"/><%1name val=\"Calibri\"/></%1font>"}},
    {"fills", 2, {"<%1fill><%1patternFill patternType=\"none\"/></%1fill>", "<%1fill><%1patternFill patternType=\"gray125\"/></%1fill>"}},
    {"borders", 1, {"<%1border><%1left/><%1right/><%1top/><%1bottom/><%1diagonal/></%1border>"}},
    {"cellStyleXfs", 1, {"<%1xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"}},
    {"cellXfs", 1, {"<%1xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"}},
    {"cellStyles", 0, {}},
    {"dxfs", 0, {}},
    {"tableStyles", 0, {}},
    {"colors", 0, {}},
    {"extLst", 0, {}},
};

// Where a list stands in the original text. tagBegin to tagEnd is its opening tag; endTagBegin is
// where its closing tag starts, or -1 if none was met.
struct ListSpan
{
    QString qualifiedName;
    qsizetype tagBegin = 0;
    qsizetype tagEnd = 0;
    qsizetype endTagBegin = -1;
    qint64 entries = 0;
    bool hasCount = false;
};

// An entry that names others by number: a cell format or a named cell style.
struct Reference
{
    QString list;
    qsizetype tagBegin;
    qsizetype tagEnd;
    QXmlStreamAttributes attributes;
};

// An absent attribute passes, since it names nothing. With count 3, 2 passes, while 3, -1 and abc
// fail.
bool within(const QXmlStreamAttributes& attributes, const char* name, qint64 count)
{
    const QStringView value = attributes.value(QLatin1String(name));
    if (value.isNull())
        return true;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n >= 0 && n < count;
}

} // namespace

// First reads the whole sheet to note lists and references, then completes the lists, and only
// then checks references, because the limits are the counts after completion. If every font is
// lost, one is added, the count is 1, and fontId 4 becomes 0.
QString mendStylesheet(const QString& text, qint64* cellFormats)
{
    QMap<QString, ListSpan> lists;
    std::vector<Reference> references;
    QSet<qint64> numberFormats;
    QString prefix;
    qsizetype rootEndBegin = -1;
    QString currentList;
    int depth = 0;
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            ++depth;
            const qsizetype tagEnd = qsizetype(reader.characterOffset());
            const QString name = reader.name().toString();
            if (depth == 1) {
                prefix = reader.prefix().isEmpty() ? QString() : reader.prefix().toString() + QLatin1Char(':');
            } else if (depth == 2) {
                currentList = name;
                ListSpan& list = lists[name];
                list = ListSpan{reader.qualifiedName().toString(), tokenStart, tagEnd, -1, 0,
                                reader.attributes().hasAttribute(QLatin1String("count"))};
            } else if (depth == 3 && lists.contains(currentList)) {
                ++lists[currentList].entries;
                if (name == QLatin1String("numFmt") && currentList == QLatin1String("numFmts")) {
                    bool ok = false;
                    const qint64 id = reader.attributes().value(QLatin1String("numFmtId")).toLongLong(&ok);
                    if (ok)
                        numberFormats.insert(id);
                } else if ((name == QLatin1String("xf") && (currentList == QLatin1String("cellXfs") || currentList == QLatin1String("cellStyleXfs")))
                           || (name == QLatin1String("cellStyle") && currentList == QLatin1String("cellStyles"))) {
                    references.push_back({currentList, tokenStart, tagEnd, reader.attributes()});
                }
            }
        } else if (reader.isEndElement()) {
            // For a list written as one tag the reader still reports an end, here with endTagBegin
            // equal to tagEnd.
            if (depth == 2 && lists.contains(currentList))
                lists[currentList].endTagBegin = tokenStart;
            else if (depth == 1)
                rootEndBegin = tokenStart;
            --depth;
        }
        // The end of this token is the start of the next, so this has to run for tokens of every
        // kind, text and comments included.
        tokenStart = qsizetype(reader.characterOffset());
    }
    if (rootEndBegin < 0) { // not a closed style sheet: nothing to mend in place
        *cellFormats = lists.value(QStringLiteral("cellXfs")).entries;
        // Here the count may be 0, which mendSheet takes as no format left; a mended sheet has at
        // least one.
        return text;
    }

    std::vector<Edit> edits;
    QMap<qsizetype, QString> insertions; // missing lists, in order, before what follows them
    QMap<QString, qint64> counts;
    for (size_t i = 0; i < std::size(kStyleLists); ++i) {
        const StyleList& style = kStyleLists[i];
        const QString name = QString::fromLatin1(style.name);
        const auto found = lists.constFind(name);
        const qint64 entries = found == lists.constEnd() ? 0 : found->entries;
        QString added;
        // Starts at the number of survivors: a sheet with one fill left gets only the second plain
        // fill, as number 1, and the survivor stays number 0.
        for (qint64 n = entries; n < style.minimum; ++n)
            added += QString::fromLatin1(style.entries[n]).arg(prefix);
        const qint64 count = std::max<qint64>(entries, style.minimum);
        counts.insert(name, count);
        if (found == lists.constEnd()) {
            if (added.isEmpty())
                continue;
            // With fonts and fills both lost and borders present, both go to the start of borders,
            // fonts first, since += joins them in table order. With no later list, the place is
            // the root's closing tag.
            qsizetype at = rootEndBegin;
            for (size_t later = i + 1; later < std::size(kStyleLists); ++later)
                if (const auto next = lists.constFind(QString::fromLatin1(kStyleLists[later].name)); next != lists.constEnd()) {
                    at = next->tagBegin;
                    break;
                }
            insertions[at] += QStringLiteral("<%1%2 count=\"%3\">%4</%1%2>").arg(prefix, name).arg(count).arg(added);
            continue;
        }
        QString tag = text.mid(found->tagBegin, found->tagEnd - found->tagBegin);
        // A count is corrected but not introduced where the sheet had none.
        if (found->hasCount)
            tag = withAttribute(tag, QStringLiteral("count"), QString::number(count));
        if (!added.isEmpty() && tag.endsWith(QLatin1String("/>"))) {
            // An empty list written as one tag opens to take its entries.
            tag = tag.chopped(2).trimmed() + QLatin1Char('>') + added + QStringLiteral("</%1>").arg(found->qualifiedName);
            // Otherwise the entries would go in a second time below, as endTagBegin is set for a
            // one-tag list too.
            added.clear();
        }
        if (tag != text.mid(found->tagBegin, found->tagEnd - found->tagBegin))
            edits.push_back({found->tagBegin, found->tagEnd, tag});
        if (!added.isEmpty() && found->endTagBegin >= 0)
            edits.push_back({found->endTagBegin, found->endTagBegin, added});
    }
    for (auto it = insertions.constBegin(); it != insertions.constEnd(); ++it)
        edits.push_back({it.key(), it.key(), it.value()});

    // Entries that name what the damage took name the first one instead.
    const auto numberFormatKnown = [&](const QXmlStreamAttributes& a) {
        // Id 14 passes as built in; 170 passes only if numFmts still has an entry with that id. An
        // absent attribute passes too.
        const QStringView value = a.value(QLatin1String("numFmtId"));
        bool ok = false;
        const qint64 id = value.toLongLong(&ok);
        return value.isNull() || (ok && id >= 0 && (id < kFirstCustomNumberFormat || numberFormats.contains(id)));
    };
    for (const Reference& r : references) {
        const QString original = text.mid(r.tagBegin, r.tagEnd - r.tagBegin);
        QString tag = original;
        const auto reset = [&](const char* attribute, bool ok) {
            if (!ok)
                tag = withAttribute(tag, QLatin1String(attribute), QStringLiteral("0"));
        };
        if (r.list == QLatin1String("cellStyles")) {
            reset("xfId", within(r.attributes, "xfId", counts.value(QStringLiteral("cellStyleXfs"))));
        } else {
            reset("fontId", within(r.attributes, "fontId", counts.value(QStringLiteral("fonts"))));
            reset("fillId", within(r.attributes, "fillId", counts.value(QStringLiteral("fills"))));
            reset("borderId", within(r.attributes, "borderId", counts.value(QStringLiteral("borders"))));
            reset("numFmtId", numberFormatKnown(r.attributes));
            // Formats in cellStyleXfs are the base that xfId points to, so only cellXfs is checked
            // for it.
            if (r.list == QLatin1String("cellXfs"))
                reset("xfId", within(r.attributes, "xfId", counts.value(QStringLiteral("cellStyleXfs"))));
        }
        if (tag != original)
            edits.push_back({r.tagBegin, r.tagEnd, tag});
    }
    *cellFormats = counts.value(QStringLiteral("cellXfs"));
    return applied(text, edits);
}

qint64 stringEntries(const QString& text)
{
    QXmlStreamReader reader(text);
    qint64 entries = 0;
    int depth = 0;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        // ++depth comes first in the condition, so it runs for each start tag; only si directly
        // under the root counts, not a deeper one.
        if (reader.isStartElement())
            entries += ++depth == 2 && reader.name() == QLatin1String("si") ? 1 : 0;
        else if (reader.isEndElement())
            --depth;
    }
    return entries;
}

// count is the number of cells using the table and uniqueCount the number of entries: three cells
// showing one string give 3 and 1. Text without a root element comes back as it was.
QString withStringCounts(const QString& text, qint64 uses)
{
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    qsizetype rootBegin = -1;
    qsizetype rootEnd = -1;
    qint64 entries = 0;
    int depth = 0;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                rootBegin = tokenStart;
                rootEnd = qsizetype(reader.characterOffset());
            } else if (depth == 2 && reader.name() == QLatin1String("si")) {
                ++entries;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
        tokenStart = qsizetype(reader.characterOffset());
    }
    if (rootBegin < 0)
        return text;
    QString tag = text.mid(rootBegin, rootEnd - rootBegin);
    tag = withAttribute(tag, QStringLiteral("uniqueCount"), QString::number(entries));
    tag = withAttribute(tag, QStringLiteral("count"), QString::number(uses));
    return applied(text, {{rootBegin, rootEnd, tag}});
}

// kWhole for cellFormats turns the style checks off; for strings it drops only the upper limit, so
// an index that is negative or no number still empties its cell.
SheetOutcome mendSheet(const QString& text, qint64 strings, qint64 cellFormats)
{
    SheetOutcome outcome;
    std::vector<Edit> edits;
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    // Names of the elements open around the current token, so that c is taken as a cell only
    // directly inside row.
    QStringList open;
    // With no format left a reader takes its defaults: the numbers go.
    const QString firstFormat = cellFormats == 0 ? QString() : QStringLiteral("0");
    const auto styleGone = [&](const QXmlStreamAttributes& a, const char* attribute) {
        return cellFormats != kWhole && !within(a, attribute, cellFormats);
    };
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isEndElement()) {
            if (!open.isEmpty())
                open.removeLast();
            tokenStart = qsizetype(reader.characterOffset());
            continue;
        }
        if (!reader.isStartElement()) {
            tokenStart = qsizetype(reader.characterOffset());
            continue;
        }
        const QString name = reader.name().toString();
        const QString parent = open.isEmpty() ? QString() : open.last();
        open.append(name);
        const qsizetype begin = tokenStart;
        const qsizetype tagEnd = qsizetype(reader.characterOffset());
        const QString original = text.mid(begin, tagEnd - begin);
        const QXmlStreamAttributes a = reader.attributes();
        QString tag = original;
        if (name == QLatin1String("c") && parent == QLatin1String("row")) {
            if (styleGone(a, "s")) {
                tag = withAttribute(tag, QStringLiteral("s"), firstFormat);
                ++outcome.stylesReset;
            }
            if (a.value(QLatin1String("t")) == QLatin1String("s") && !original.endsWith(QLatin1String("/>"))) {
                // The cell's value is the number of its string.
                QString value;
                bool hasValue = false;
                // Reads on to the cell's closing tag. depth is 1 directly inside the cell;
                // readElementText already consumes the end of v, so depth is not raised for it.
                for (int depth = 1; depth > 0 && !reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid;) {
                    if (reader.isStartElement()) {
                        if (depth == 1 && reader.name() == QLatin1String("v")) {
                            value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                            hasValue = true;
                            continue;
                        }
                        ++depth;
                    } else if (reader.isEndElement()) {
                        --depth;
                    }
                }
                // The inner loop has consumed the closing tag, so the outer loop will not see it:
                // the name is dropped and tokenStart moved on here.
                open.removeLast();
                const qsizetype cellEnd = qsizetype(reader.characterOffset());
                tokenStart = cellEnd;
                bool ok = false;
                const qint64 index = value.trimmed().toLongLong(&ok);
                // With 10 strings, index 9 stays and 10 empties the cell. A cell without a value
                // is left as it is, apart from its style.
                if (hasValue && (!ok || index < 0 || (strings != kWhole && index >= strings))) {
                    // Kept in place with its format, but empty: there is no text to show.
                    tag = withAttribute(tag, QStringLiteral("t"), QString());
                    // This edit replaces the whole cell up to cellEnd, so the opening tag gets no
                    // edit of its own; a style reset made above is already in tag.
                    edits.push_back({begin, cellEnd, tag.chopped(1).trimmed() + QStringLiteral("/>")});
                    ++outcome.cellsEmptied;
                    continue;
                }
                outcome.stringUses += hasValue ? 1 : 0;
                if (tag != original)
                    edits.push_back({begin, tagEnd, tag});
                continue;
            }
        } else if (name == QLatin1String("row") && styleGone(a, "s")) {
            // A row drops its style altogether: customFormat goes with s, as it declares that the
            // row's s applies.
            tag = withAttribute(withAttribute(tag, QStringLiteral("s"), QString()), QStringLiteral("customFormat"), QString());
            ++outcome.stylesReset;
        } else if (name == QLatin1String("col") && styleGone(a, "style")) {
            tag = withAttribute(tag, QStringLiteral("style"), firstFormat);
            ++outcome.stylesReset;
        }
        if (tag != original)
            edits.push_back({begin, tagEnd, tag});
        tokenStart = tagEnd;
    }
    outcome.changed = !edits.empty();
    outcome.text = outcome.changed ? applied(text, edits) : text;
    return outcome;
}

} // namespace SharedIndexes
