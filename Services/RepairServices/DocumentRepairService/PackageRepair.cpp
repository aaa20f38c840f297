#include "PackageRepair.h"

#include "PackageXml.h"
#include "SharedIndexes.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace PackageRepair {

namespace {

using PackageXml::applied;
using PackageXml::Edit;
using PackageXml::key;
using ZipRebuild::Part;

// Package XML and salvaged content are edited in memory; a part beyond this is left as it is.
constexpr qint64 kMaxEditedPart = 256LL * 1024 * 1024;

const QString kContentTypes = QString::fromLatin1(PackageXml::kContentTypesName);
const QString kRelationshipsNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The parts whose records can be kept up to the damage. A content part's records are the
// children of one element (rows, paragraphs and tables, shapes); a shared part's are its entries
// down to a depth (the root is 1): strings, styles, numbering definitions, a theme's schemes.
// A part kept without one of its required elements is of no use to a reader.
struct RecordPart
{
    const char* folder;
    const char* container;  // null: the records are the elements at recordDepth
    int recordDepth = 0;
    const char* required[3] = {};
};
constexpr RecordPart kRecordParts[] = {
    {"xl/worksheets/", "sheetData"},
    {"word/document.xml", "body"},
    {"ppt/slides/", "spTree"},
    {"xl/sharedStrings.xml", nullptr, 2},
    // The list (fonts, cell formats, ...) and its entries: a list cut short keeps its first entries.
    {"xl/styles.xml", nullptr, 3},
    {"word/styles.xml", nullptr, 2},
    {"word/numbering.xml", nullptr, 2},
    {"xl/theme/", nullptr, 3, {"clrScheme", "fontScheme", "fmtScheme"}},
    {"word/theme/", nullptr, 3, {"clrScheme", "fontScheme", "fmtScheme"}},
    {"ppt/theme/", nullptr, 3, {"clrScheme", "fontScheme", "fmtScheme"}},
};

const RecordPart* recordPartOf(const QString& name)
{
    const QString k = key(name);
    if (!k.endsWith(QLatin1String(".xml")) || k.contains(QLatin1String("/_rels/")))
        return nullptr;
    for (const RecordPart& r : kRecordParts) {
        const QString folder = key(QString::fromLatin1(r.folder));
        if (folder.endsWith(QLatin1Char('/')) ? k.startsWith(folder) && !k.mid(folder.size()).contains(QLatin1Char('/')) : k == folder)
            return &r;
    }
    return nullptr;
}

// Well-known types for parts the damaged file and the sample leave untyped.
const QMap<QString, QString>& builtinDefaults()
{
    static const QMap<QString, QString> types = {
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"},
        {"svg", "image/svg+xml"},
    };
    return types;
}

// The type of a part told by the relationship that names it, for the parts office suites write
// most; the main document's type depends on the suite's folder.
QString typeByRelationship(const QString& relationshipType, const QString& partKey)
{
    static const QString office = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    static const QMap<QString, QString> types = {
        {"slide", "presentationml.slide+xml"},
        {"slideLayout", "presentationml.slideLayout+xml"},
        {"slideMaster", "presentationml.slideMaster+xml"},
        {"notesSlide", "presentationml.notesSlide+xml"},
        {"notesMaster", "presentationml.notesMaster+xml"},
        {"handoutMaster", "presentationml.handoutMaster+xml"},
        {"presProps", "presentationml.presProps+xml"},
        {"viewProps", "presentationml.viewProps+xml"},
        {"tableStyles", "presentationml.tableStyles+xml"},
        {"worksheet", "spreadsheetml.worksheet+xml"},
        {"sharedStrings", "spreadsheetml.sharedStrings+xml"},
        {"calcChain", "spreadsheetml.calcChain+xml"},
        {"settings", "wordprocessingml.settings+xml"},
        {"fontTable", "wordprocessingml.fontTable+xml"},
        {"webSettings", "wordprocessingml.webSettings+xml"},
        {"numbering", "wordprocessingml.numbering+xml"},
        {"footnotes", "wordprocessingml.footnotes+xml"},
        {"endnotes", "wordprocessingml.endnotes+xml"},
        {"header", "wordprocessingml.header+xml"},
        {"footer", "wordprocessingml.footer+xml"},
        {"theme", "theme+xml"},
        {"drawing", "drawing+xml"},
        {"chart", "drawingml.chart+xml"},
        {"extended-properties", "extended-properties+xml"},
    };
    const QString kind = relationshipType.section(QLatin1Char('/'), -1);
    const QString suite = partKey.section(QLatin1Char('/'), 0, 0);
    if (kind == QLatin1String("core-properties"))
        return QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml");
    if (kind == QLatin1String("officeDocument") || kind == QLatin1String("styles")) {
        static const QMap<QString, std::pair<QString, QString>> bySuite = {
            {"word", {"wordprocessingml.document.main+xml", "wordprocessingml.styles+xml"}},
            {"xl", {"spreadsheetml.sheet.main+xml", "spreadsheetml.styles+xml"}},
            {"ppt", {"presentationml.presentation.main+xml", QString()}},
        };
        const auto found = bySuite.constFind(suite);
        const QString type = found == bySuite.constEnd() ? QString() : kind == QLatin1String("styles") ? found->second : found->first;
        return type.isEmpty() || !partKey.endsWith(QLatin1String(".xml")) ? QString() : office + type;
    }
    const auto found = types.constFind(kind);
    return found == types.constEnd() || !partKey.endsWith(QLatin1String(".xml")) ? QString() : office + *found;
}

QByteArray load(const Part& part)
{
    if (part.data)
        return *part.data;
    if (part.entry.uncompressedSize > kMaxEditedPart)
        return {};
    QByteArray data(qsizetype(part.entry.uncompressedSize), Qt::Uninitialized);
    ZipSalvage::EntryReader reader(part.fd, part.entry);
    qint64 done = 0;
    for (qint64 n = 0; done < data.size() && (n = reader.read(data.data() + done, data.size() - done)) > 0;)
        done += n;
    return done == data.size() ? data : QByteArray();
}

// The records of a damaged part up to the damage, closed so the part parses: the text is cut
// after the last whole record, the elements still open there are closed. Empty when no record
// survives. Rows must rise, as a damaged stream decodes into copies of earlier text.
QByteArray keepWholeRecords(const QByteArray& prefix, const RecordPart& part, int* recordsKept = nullptr)
{
    QString text = PackageXml::decode(prefix);
    // Bytes that are no UTF-8 are where the damage begins.
    const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
    if (bad >= 0)
        text.truncate(bad);
    QXmlStreamReader reader(text);
    QStringList open;
    // The depth of the records' parent; for a content part known once its container starts.
    int containerDepth = part.container ? 0 : part.recordDepth - 1;
    bool containerClosed = false;
    qsizetype cut = -1;
    QStringList openAtCut;
    int records = 0;
    qint64 lastRow = 0;
    QSet<QString> whole; // required elements closed before the cut
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            open.append(reader.qualifiedName().toString());
            if (part.container && containerDepth == 0 && reader.name() == QLatin1String(part.container)) {
                containerDepth = int(open.size());
            } else if (containerDepth > 0 && !containerClosed && open.size() == containerDepth + 1 && reader.name() == QLatin1String("row")) {
                bool ok = false;
                const qint64 row = reader.attributes().value(QLatin1String("r")).toLongLong(&ok);
                if (ok && row <= lastRow)
                    break;
                lastRow = ok ? row : lastRow;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            if (part.container) {
                const bool recordEnds = containerDepth > 0 && !containerClosed && open.size() == containerDepth;
                if (containerDepth > 0 && open.size() < containerDepth)
                    containerClosed = true;
                if (recordEnds || (containerClosed && open.size() <= containerDepth)) {
                    cut = qsizetype(reader.characterOffset());
                    openAtCut = open;
                    records += recordEnds ? 1 : 0;
                }
            } else if (open.size() <= containerDepth) {
                // An entry, or a list or other element holding whole entries, ends.
                cut = qsizetype(reader.characterOffset());
                openAtCut = open;
                records += open.size() == containerDepth ? 1 : 0;
                whole.insert(reader.name().toString());
            }
        }
    }
    if (cut < 0 || (records == 0 && !containerClosed))
        return {};
    for (const char* required : part.required)
        if (required && !whole.contains(QLatin1String(required))) {
            qInfo() << "the damaged part lost its" << required;
            return {};
        }
    QString kept = text.left(cut);
    for (auto it = openAtCut.crbegin(); it != openAtCut.crend(); ++it)
        kept += QStringLiteral("</%1>").arg(*it);
    qInfo() << "kept" << records << "whole records of a damaged part," << cut << "of" << text.size() << "characters read";
    if (recordsKept)
        *recordsKept = records;
    return kept.toUtf8();
}

// Elements that are an entry of a list naming parts: the entry goes with its part. Elsewhere only
// the attribute naming the lost part goes (a picture keeps its frame, a link its text).
bool isListEntry(QStringView name)
{
    static const QSet<QString> entries = {"sheet", "sldId", "sldMasterId", "notesMasterId", "handoutMasterId",
                                          "externalReference", "pivotCache", "headerReference", "footerReference"};
    return entries.contains(name.toString());
}

struct SheetEntry
{
    QString name;
    bool removed = false;
};

// Removes from a source part every mention of the relationships it lost. The workbook's sheets
// that go are reported in sheets, in order, so their defined names can follow.
QString withoutRelationships(const QString& text, const QSet<QString>& lost, std::vector<SheetEntry>* sheets)
{
    std::vector<Edit> edits;
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            const qsizetype tagEnd = qsizetype(reader.characterOffset());
            const QXmlStreamAttributes attributes = reader.attributes();
            bool entryLost = false;
            for (const QXmlStreamAttribute& a : attributes) {
                if (a.namespaceUri() != kRelationshipsNs || !lost.contains(a.value().toString()))
                    continue;
                if (isListEntry(reader.name())) {
                    entryLost = true;
                    break;
                }
                const QString tag = text.mid(tokenStart, tagEnd - tokenStart);
                const QRegularExpression attribute(QStringLiteral("\\s+%1\\s*=\\s*(\"[^\"]*\"|'[^']*')")
                                                       .arg(QRegularExpression::escape(a.qualifiedName().toString())));
                const QRegularExpressionMatch m = attribute.match(tag);
                if (m.hasMatch())
                    edits.push_back({tokenStart + m.capturedStart(), tokenStart + m.capturedEnd(), QString()});
            }
            if (sheets && reader.name() == QLatin1String("sheet"))
                sheets->push_back({attributes.value(QLatin1String("name")).toString(), entryLost});
            if (entryLost) {
                const qsizetype begin = tokenStart;
                reader.skipCurrentElement();
                edits.push_back({begin, qsizetype(reader.characterOffset()), QString()});
            }
        }
        tokenStart = qsizetype(reader.characterOffset());
    }
    return applied(text, edits);
}

// The workbook after sheets went: defined names on a lost sheet go, the others' sheet numbers
// follow, the first and active tab restart, and formulas are computed again on opening, as their
// stored results may count cells that are gone.
QString workbookAfterLoss(const QString& text, const std::vector<SheetEntry>& sheets, bool recalculate)
{
    std::vector<int> newIndex;
    int next = 0;
    for (const SheetEntry& s : sheets)
        newIndex.push_back(s.removed ? -1 : next++);
    const bool sheetsLost = next < int(sheets.size());
    std::vector<Edit> edits;
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    bool calcFound = false;
    qsizetype calcAnchor = -1;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isEndElement() && (reader.name() == QLatin1String("sheets") || reader.name() == QLatin1String("definedNames")))
            calcAnchor = qsizetype(reader.characterOffset());
        if (reader.isStartElement()) {
            const qsizetype tagEnd = qsizetype(reader.characterOffset());
            QString tag = text.mid(tokenStart, tagEnd - tokenStart);
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == QLatin1String("definedName") && sheetsLost) {
                const qsizetype begin = tokenStart;
                bool ok = false;
                const int local = a.value(QLatin1String("localSheetId")).toInt(&ok);
                const QString formula = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                bool onLost = ok && local >= 0 && local < int(newIndex.size()) && newIndex[size_t(local)] < 0;
                for (const SheetEntry& s : sheets) {
                    const QString quoted = QLatin1Char('\'') + QString(s.name).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1String("'!");
                    if (s.removed && (formula.contains(s.name + QLatin1Char('!')) || formula.contains(quoted)))
                        onLost = true;
                }
                if (onLost) {
                    edits.push_back({begin, qsizetype(reader.characterOffset()), QString()});
                } else if (ok && local >= 0 && local < int(newIndex.size()) && newIndex[size_t(local)] != local) {
                    tag.replace(QRegularExpression(QStringLiteral("localSheetId\\s*=\\s*(\"[^\"]*\"|'[^']*')")),
                                QStringLiteral("localSheetId=\"%1\"").arg(newIndex[size_t(local)]));
                    edits.push_back({begin, tagEnd, tag});
                }
            } else if (reader.name() == QLatin1String("workbookView") && sheetsLost) {
                tag.replace(QRegularExpression(QStringLiteral("(activeTab|firstSheet)\\s*=\\s*(\"[^\"]*\"|'[^']*')")),
                            QStringLiteral("\\1=\"0\""));
                edits.push_back({tokenStart, tagEnd, tag});
            } else if (reader.name() == QLatin1String("calcPr") && recalculate) {
                calcFound = true;
                if (!a.hasAttribute(QLatin1String("fullCalcOnLoad")))
                    edits.push_back({tokenStart + 7, tokenStart + 7, QStringLiteral(" fullCalcOnLoad=\"1\"")});
            }
        }
        tokenStart = qsizetype(reader.characterOffset());
    }
    if (recalculate && !calcFound && calcAnchor >= 0)
        edits.push_back({calcAnchor, calcAnchor, QStringLiteral("<calcPr fullCalcOnLoad=\"1\"/>")});
    return applied(text, edits);
}

// A sheet without the stored results of its formulas: a reader computes them afresh, where the
// stored ones counted cells of a sheet the damage cut or took.
QString withoutStoredResults(const QString& text)
{
    std::vector<Edit> edits;
    QXmlStreamReader reader(text);
    qsizetype tokenStart = 0;
    int depth = 0;
    int cellDepth = -1;
    bool cellHasFormula = false;
    std::vector<Edit> cellValues;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("c")) {
                cellDepth = depth;
                cellHasFormula = false;
                cellValues.clear();
            } else if (depth == cellDepth + 1 && reader.name() == QLatin1String("f")) {
                cellHasFormula = true;
            } else if (depth == cellDepth + 1 && reader.name() == QLatin1String("v")) {
                const qsizetype begin = tokenStart;
                reader.skipCurrentElement();
                --depth;
                cellValues.push_back({begin, qsizetype(reader.characterOffset()), QString()});
            }
        } else if (reader.isEndElement()) {
            if (depth == cellDepth) {
                if (cellHasFormula)
                    edits.insert(edits.end(), cellValues.begin(), cellValues.end());
                cellDepth = -1;
            }
            --depth;
        }
        tokenStart = qsizetype(reader.characterOffset());
    }
    return applied(text, edits);
}

class Assembly
{
public:
    Assembly(const Package& damaged, const Package& sample) : m_damaged(damaged), m_sample(sample) {}

    std::vector<Part> run();

private:
    Part* find(const QString& name)
    {
        const QString k = key(name);
        const auto it = std::find_if(m_parts.begin(), m_parts.end(), [&](const Part& p) { return key(p.entry.name) == k; });
        return it == m_parts.end() ? nullptr : &*it;
    }
    // Asked once for every relationship: a package of thousands of parts must not be walked each time.
    bool present(const QString& name)
    {
        if (m_keyCount != m_parts.size() || m_keysChanged) {
            m_keys.clear();
            for (const Part& p : m_parts)
                m_keys.insert(key(p.entry.name));
            m_keyCount = m_parts.size();
            m_keysChanged = false;
        }
        return m_keys.contains(key(name));
    }
    void drop(const QString& name)
    {
        const QString k = key(name);
        m_parts.erase(std::remove_if(m_parts.begin(), m_parts.end(), [&](const Part& p) { return key(p.entry.name) == k; }), m_parts.end());
        m_keysChanged = true;
    }

    void salvageRecords();
    PackageXml::ContentTypes ownContentTypes(bool* whole);
    bool removeLostReferences();
    void mendSharedIndexes();
    void mergeContentTypes(const PackageXml::ContentTypes& own, bool ownWhole);

    const Package& m_damaged;
    const Package& m_sample;
    std::vector<Part> m_parts;
    bool m_sheetDamaged = false;
    QSet<QString> m_salvaged; // key() of the parts kept up to their damage
    QSet<QString> m_lostTargets; // key() of the parts relationships named that are not there
    QMap<QString, QString> m_relationshipType; // key(part) -> the type of a relationship naming it
    QSet<QString> m_keys; // key() of every part, rebuilt when parts come or go
    size_t m_keyCount = 0;
    bool m_keysChanged = true;
};

void Assembly::salvageRecords()
{
    for (const ZipSalvage::Entry& e : m_damaged.damaged) {
        const RecordPart* record = recordPartOf(e.name);
        if (!record || present(e.name))
            continue;
        // Cells whose strings are lost change their values as much as a cut sheet does.
        m_sheetDamaged = m_sheetDamaged || key(e.name).startsWith(QLatin1String("xl/worksheets/"))
            || key(e.name) == QLatin1String("xl/sharedstrings.xml");
        const QByteArray kept = keepWholeRecords(ZipSalvage::inflatePrefix(m_damaged.fd, e, kMaxEditedPart), *record);
        if (kept.isEmpty()) {
            qInfo().noquote() << "nothing of the damaged part" << e.name << "is whole; it is left out";
            continue;
        }
        qInfo().noquote() << "keeping the undamaged start of" << e.name;
        m_parts.push_back({m_damaged.fd, e, kept});
        m_salvaged.insert(key(e.name));
    }
}

PackageXml::ContentTypes Assembly::ownContentTypes(bool* whole)
{
    *whole = false;
    if (const Part* own = find(kContentTypes)) {
        *whole = true;
        return PackageXml::readContentTypes(PackageXml::decode(load(*own)));
    }
    // A damaged list still names the types of the entries before the damage.
    for (const ZipSalvage::Entry& e : m_damaged.damaged)
        if (key(e.name) == key(kContentTypes)) {
            const PackageXml::ContentTypes types = PackageXml::readContentTypes(
                PackageXml::decode(ZipSalvage::inflatePrefix(m_damaged.fd, e, kMaxEditedPart)));
            if (types.found) {
                qInfo() << "the damaged content types still give" << types.defaults.size() << "defaults and" << types.overrides.size()
                        << "overrides";
                return types;
            }
        }
    return {};
}

// Relationships to parts that are gone are removed, with what names them in their source part.
// False when the package's main document is among them.
bool Assembly::removeLostReferences()
{
    // The calculation chain lists cells of every sheet; a reader rebuilds it when it is missing.
    if (m_sheetDamaged)
        drop(QStringLiteral("xl/calcChain.xml"));
    std::map<QString, QSet<QString>> lost; // source part -> relationship ids
    for (size_t i = 0; i < m_parts.size();) {
        const QString name = m_parts[i].entry.name;
        const QString source = PackageXml::sourceOfRelationships(name);
        if (source.isNull()) {
            ++i;
            continue;
        }
        if (!source.isEmpty() && !present(source)) {
            qInfo().noquote() << "the relationships of a lost part go:" << name;
            m_parts.erase(m_parts.begin() + qsizetype(i));
            m_keysChanged = true;
            continue;
        }
        const QString text = PackageXml::decode(load(m_parts[i]));
        std::vector<Edit> edits;
        for (const PackageXml::Relationship& r : PackageXml::readRelationships(text)) {
            if (r.external)
                continue;
            const QString target = PackageXml::resolve(source, r.target);
            if (!target.isEmpty() && present(target)) {
                m_relationshipType.insert(key(target), r.type);
                continue;
            }
            if (source.isEmpty() && r.type.endsWith(QLatin1String("/officeDocument"))) {
                qInfo().noquote() << "the main document" << r.target << "is lost";
                return false;
            }
            m_lostTargets.insert(key(target));
            qInfo().noquote() << "the part" << r.target << "is lost; its relationship" << r.id << "from" << (source.isEmpty() ? QStringLiteral("the package") : source) << "goes";
            lost[source].insert(r.id);
            edits.push_back({r.begin, r.end, QString()});
        }
        if (!edits.empty())
            m_parts[i].data = applied(text, edits).toUtf8();
        ++i;
    }
    for (const auto& [source, ids] : lost) {
        Part* part = source.isEmpty() ? nullptr : find(source);
        if (!part)
            continue;
        const bool isWorkbook = key(source) == QLatin1String("xl/workbook.xml");
        std::vector<SheetEntry> sheets;
        QString text = withoutRelationships(PackageXml::decode(load(*part)), ids, isWorkbook ? &sheets : nullptr);
        if (isWorkbook)
            text = workbookAfterLoss(text, sheets, true);
        part->data = text.toUtf8();
    }
    if (m_sheetDamaged && lost.count(QStringLiteral("xl/workbook.xml")) == 0)
        if (Part* workbook = find(QStringLiteral("xl/workbook.xml")))
            workbook->data = workbookAfterLoss(PackageXml::decode(load(*workbook)), {}, true).toUtf8();
    if (m_sheetDamaged) {
        // Not every reader computes again on opening when the workbook asks it to.
        for (Part& part : m_parts) {
            const QString k = key(part.entry.name);
            if (!k.startsWith(QLatin1String("xl/worksheets/")) || k.contains(QLatin1String("_rels")))
                continue;
            const QByteArray data = load(part);
            if (data.contains("<f") || data.contains(":f"))
                part.data = withoutStoredResults(PackageXml::decode(data)).toUtf8();
        }
    }
    return true;
}

// A workbook whose shared strings or cell formats were cut short or lost points only at those
// kept: the style sheet's lists are made consistent, and the cells, rows and columns that name a
// string or a format past the end are mended.
void Assembly::mendSharedIndexes()
{
    if (!present(QStringLiteral("xl/workbook.xml")))
        return;
    const QString stringsName = QStringLiteral("xl/sharedStrings.xml");
    const QString stylesName = QStringLiteral("xl/styles.xml");
    const auto stateOf = [&](const QString& name) {
        if (!present(name))
            return std::optional<bool>(); // lost
        return std::optional<bool>(m_salvaged.contains(key(name)));
    };
    const std::optional<bool> stringsSalvaged = stateOf(stringsName);
    const std::optional<bool> stylesSalvaged = stateOf(stylesName);
    qint64 strings = SharedIndexes::kWhole;
    qint64 formats = SharedIndexes::kWhole;
    // A part that is whole, and a part the package never had, limit nothing; a part that was
    // there is lost when damaged beyond salvage or gone with its relationship.
    const auto wasThere = [&](const QString& name) {
        return std::any_of(m_damaged.damaged.begin(), m_damaged.damaged.end(), [&](const ZipSalvage::Entry& e) { return key(e.name) == key(name); })
            || m_lostTargets.contains(key(name));
    };
    if (stringsSalvaged.value_or(false))
        strings = SharedIndexes::stringEntries(PackageXml::decode(load(*find(stringsName))));
    else if (!stringsSalvaged && wasThere(stringsName))
        strings = 0;
    if (stylesSalvaged.value_or(false)) {
        Part* styles = find(stylesName);
        styles->data = SharedIndexes::mendStylesheet(PackageXml::decode(load(*styles)), &formats).toUtf8();
    } else if (!stylesSalvaged && wasThere(stylesName)) {
        formats = 0;
    }
    if (strings == SharedIndexes::kWhole && formats == SharedIndexes::kWhole)
        return;
    qInfo().noquote() << "cells point into" << (strings == SharedIndexes::kWhole ? QStringLiteral("all") : QString::number(strings)) << "shared strings and"
            << (formats == SharedIndexes::kWhole ? QStringLiteral("all") : QString::number(formats)) << "cell formats";
    qint64 uses = 0;
    for (Part& part : m_parts) {
        const QString k = key(part.entry.name);
        if (!k.startsWith(QLatin1String("xl/worksheets/")) || k.contains(QLatin1String("_rels")) || !k.endsWith(QLatin1String(".xml")))
            continue;
        const QByteArray data = load(part);
        if (data.isEmpty())
            continue;
        const SharedIndexes::SheetOutcome sheet = SharedIndexes::mendSheet(PackageXml::decode(data), strings, formats);
        uses += sheet.stringUses;
        if (!sheet.changed)
            continue;
        qInfo().noquote() << part.entry.name << ":" << sheet.cellsEmptied << "cells lost their string," << sheet.stylesReset << "formats were reset";
        part.data = sheet.text.toUtf8();
    }
    if (strings != SharedIndexes::kWhole && strings > 0)
        if (Part* list = find(stringsName))
            list->data = SharedIndexes::withStringCounts(PackageXml::decode(load(*list)), uses).toUtf8();
}

// The file's own types that still name a part, then for each part without one: the sample's
// override, the type the relationship naming it tells, the type of a numbered sibling ("slide4.xml" as "slide1.xml"), the sample's default,
// a well-known default, and last "application/octet-stream", so that every part has a type.
void Assembly::mergeContentTypes(const PackageXml::ContentTypes& own, bool ownWhole)
{
    PackageXml::ContentTypes sample;
    if (m_sample.fd >= 0)
        for (const ZipSalvage::Entry& e : m_sample.entries)
            if (key(e.name) == key(kContentTypes))
                sample = PackageXml::readContentTypes(PackageXml::decode(load({m_sample.fd, e, {}})));

    PackageXml::ContentTypes merged;
    merged.defaults = own.defaults;
    for (auto it = own.overrides.constBegin(); it != own.overrides.constEnd(); ++it)
        if (present(it.key()))
            merged.overrides.insert(it.key(), it.value());

    static const QRegularExpression digits(QStringLiteral("\\d+(?=\\.[^./]*$)"));
    const auto sibling = [&](const PackageXml::ContentTypes& types, const QString& k) -> QString {
        const QString pattern = QString(k).remove(digits);
        for (auto it = types.overrides.constBegin(); it != types.overrides.constEnd(); ++it)
            if (it.key() != k && QString(it.key()).remove(digits) == pattern)
                return it->second;
        return {};
    };
    int borrowed = 0;
    for (const Part& p : m_parts) {
        const QString name = p.entry.name;
        const QString k = key(name);
        if (p.entry.isDirectory() || k == key(kContentTypes) || merged.overrides.contains(k))
            continue;
        // A whole list of the file's own stands. A damaged one may have kept only the defaults,
        // whose "xml" would make the presentation or a slide plain XML to a reader.
        const bool typedByDefault = !merged.typeOf(name).isEmpty();
        if (typedByDefault && ownWhole)
            continue;
        const QString extension = k.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')) ? k.section(QLatin1Char('.'), -1) : QString();
        QString type = sample.overrides.value(k).second;
        if (type.isEmpty())
            type = typeByRelationship(m_relationshipType.value(k), k);
        if (type.isEmpty())
            type = sibling(own, k);
        if (type.isEmpty())
            type = sibling(sample, k);
        if (typedByDefault && (type.isEmpty() || type == merged.typeOf(name)))
            continue;
        if (!type.isEmpty()) {
            merged.overrides.insert(k, {QLatin1Char('/') + name, type});
            ++borrowed;
            continue;
        }
        type = extension.isEmpty() ? QString() : sample.defaults.value(extension, builtinDefaults().value(extension));
        if (!type.isEmpty())
            merged.defaults.insert(extension, type);
        else if (!extension.isEmpty())
            merged.defaults.insert(extension, QStringLiteral("application/octet-stream"));
        else
            merged.overrides.insert(k, {QLatin1Char('/') + name, QStringLiteral("application/octet-stream")});
    }
    if (ownWhole && merged == own)
        return; // the file's own list stands as it was written
    if (!own.found && merged == sample) {
        // Everything was missing and the sample's list fits the parts exactly.
        for (const ZipSalvage::Entry& e : m_sample.entries)
            if (key(e.name) == key(kContentTypes)) {
                qInfo() << "taking the content types from the sample";
                m_parts.insert(m_parts.begin(), {m_sample.fd, e, {}});
                return;
            }
    }
    qInfo() << "content types rebuilt:" << merged.defaults.size() << "defaults," << merged.overrides.size() << "overrides," << borrowed
            << "of them from the sample or a sibling part";
    Part* existing = find(kContentTypes);
    if (existing) {
        existing->data = merged.toXml();
        return;
    }
    ZipSalvage::Entry entry;
    entry.name = kContentTypes;
    entry.rawName = kContentTypes.toUtf8();
    entry.method = 8;
    entry.dosDate = 0x21; // 1980-01-01: there is no date to keep
    m_parts.insert(m_parts.begin(), {-1, entry, merged.toXml()});
}

std::vector<Part> Assembly::run()
{
    for (const ZipSalvage::Entry& e : m_damaged.entries)
        m_parts.push_back({m_damaged.fd, e, {}});
    bool ownWhole = false;
    const PackageXml::ContentTypes own = ownContentTypes(&ownWhole);
    if (!own.found && m_sample.fd < 0) {
        qInfo() << "the package's content types are lost and there is no sample to take them from";
        return {};
    }
    salvageRecords();
    std::stable_sort(m_parts.begin(), m_parts.end(), [](const Part& a, const Part& b) { return a.entry.headerOffset < b.entry.headerOffset; });
    // The package's relationships come from the sample only when the damage took them whole.
    if (!present(QStringLiteral("_rels/.rels")) && m_sample.fd >= 0)
        for (const ZipSalvage::Entry& e : m_sample.entries)
            if (key(e.name) == QLatin1String("_rels/.rels")) {
                qInfo() << "taking the package relationships from the sample";
                m_parts.insert(m_parts.begin(), {m_sample.fd, e, {}});
            }
    if (!removeLostReferences())
        return {};
    mendSharedIndexes();
    mergeContentTypes(own, ownWhole);
    // A reader looks for the content types first.
    std::stable_partition(m_parts.begin(), m_parts.end(), [](const Part& p) { return key(p.entry.name) == key(kContentTypes); });
    return std::move(m_parts);
}

} // namespace

bool isOfficePackage(const Package& damaged, const Package& sample)
{
    const auto named = [](const std::vector<ZipSalvage::Entry>& entries) {
        return std::any_of(entries.begin(), entries.end(), [](const ZipSalvage::Entry& e) { return key(e.name) == key(kContentTypes); });
    };
    return named(damaged.entries) || named(damaged.damaged) || named(sample.entries);
}

std::vector<Part> assemble(const Package& damaged, const Package& sample)
{
    return Assembly(damaged, sample).run();
}

std::vector<Part> withFrontParts(const Package& damaged, const Package& sample)
{
    // In the order readers expect them at the front of a package.
    static const char* const borrowed[] = {"mimetype", "[Content_Types].xml", "_rels/.rels"};
    std::vector<Part> parts;
    for (const char* name : borrowed) {
        if (sample.fd < 0)
            break;
        const QString wanted = QString::fromLatin1(name);
        const auto has = [&](const ZipSalvage::Entry& e) { return e.name == wanted; };
        if (std::any_of(damaged.entries.begin(), damaged.entries.end(), has))
            continue;
        const auto found = std::find_if(sample.entries.begin(), sample.entries.end(), has);
        if (found != sample.entries.end()) {
            qInfo().noquote() << "taking" << wanted << "from the sample";
            parts.push_back({sample.fd, *found, {}});
        }
    }
    for (const ZipSalvage::Entry& e : damaged.entries)
        parts.push_back({damaged.fd, e, {}});
    return parts;
}

} // namespace PackageRepair
