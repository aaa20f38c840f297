/*
 * Turns the bytes of content-type and relationship parts into maps and lists, works out the part
 * names they refer to, and edits part text by character offset. The readers take text that
 * decode() has already produced. The span kept with a relationship can serve as an Edit, provided
 * applied() gets the very text that was parsed. sourceOfRelationships() supplies the base that
 * resolve() needs for relative targets. No state is shared between calls except a per-thread cache
 * of expressions in withAttribute().
 */
#include "PackageXml.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace PackageXml {

namespace {

// Looks at the last path segment only, so a dot in a folder name does not count: "_rels/.rels"
// gives "rels".
QString extensionOf(const QString& part)
{
    const QString file = part.section(QLatin1Char('/'), -1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot + 1).toLower();
}

} // namespace

QString key(const QString& partName)
{
    QString k = partName.toLower();
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    return k;
}

QString ContentTypes::typeOf(const QString& part) const
{
    // An override for the exact part wins over the default for its extension.
    const auto found = overrides.constFind(key(part));
    if (found != overrides.constEnd())
        return found->second;
    return defaults.value(extensionOf(part));
}

QByteArray ContentTypes::toXml() const
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    // QMap iterates in key order, so equal content types give the same text.
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        xml += "<Default Extension=\"" + it.key().toHtmlEscaped().toUtf8() + "\" ContentType=\"" + it.value().toHtmlEscaped().toUtf8()
            + "\"/>";
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
        // The name is written with the case it was read in, not as the lower-case map key; an
        // Override's part name must start with "/".
        QString name = it->first;
        if (!name.startsWith(QLatin1Char('/')))
            name.prepend(QLatin1Char('/'));
        xml += "<Override PartName=\"" + name.toHtmlEscaped().toUtf8() + "\" ContentType=\"" + it->second.toHtmlEscaped().toUtf8()
            + "\"/>";
    }
    return xml + "</Types>";
}

ContentTypes readContentTypes(const QString& xml)
{
    ContentTypes types;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("Types")) {
            types.found = true;
        } else if (reader.name() == QLatin1String("Default") && a.hasAttribute(QLatin1String("Extension"))) {
            // Lower case here matches extensionOf(); a repeated extension keeps the last type
            // read.
            types.defaults.insert(a.value(QLatin1String("Extension")).toString().toLower(),
                                  a.value(QLatin1String("ContentType")).toString());
        } else if (reader.name() == QLatin1String("Override") && a.hasAttribute(QLatin1String("PartName"))) {
            const QString part = a.value(QLatin1String("PartName")).toString();
            types.overrides.insert(key(part), {part, a.value(QLatin1String("ContentType")).toString()});
        }
    }
    return types;
}

QList<Relationship> readRelationships(const QString& xml)
{
    QList<Relationship> relationships;
    QXmlStreamReader reader(xml);
    qsizetype tokenStart = 0;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = reader.attributes();
            Relationship r;
            r.id = a.value(QLatin1String("Id")).toString();
            r.type = a.value(QLatin1String("Type")).toString();
            r.target = a.value(QLatin1String("Target")).toString();
            // A missing TargetMode compares as empty, so the target counts as internal.
            r.external = a.value(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0;
            // The previous token's end is this tag's first character: in "<a><Relationship/>"
            // begin is 3.
            r.begin = tokenStart;
            // Moves to the end tag, so the span covers both "<Relationship/>" and the form with a
            // separate closing tag. An element cut off before its end is not added.
            reader.skipCurrentElement();
            if (reader.hasError())
                break;
            r.end = qsizetype(reader.characterOffset());
            relationships.append(r);
        }
        tokenStart = qsizetype(reader.characterOffset());
    }
    return relationships;
}

QString sourceOfRelationships(const QString& name)
{
    if (!name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
        return {};
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = name.left(slash + 1); // "x/_rels/" or "_rels/"
    if (!folder.endsWith(QLatin1String("_rels/"), Qt::CaseInsensitive))
        return {};
    // "word/_rels/document.xml.rels" leaves "document.xml" here, and the folder without "_rels/"
    // makes it "word/document.xml".
    const QString file = name.mid(slash + 1).chopped(5);
    return folder.chopped(6) + file; // "" for "_rels/.rels"
}

QString resolve(const QString& source, const QString& target)
{
    // The fragment is cut before decoding, so an encoded "%23" stays in the name. A target that is
    // only a fragment names no part.
    QString path = QUrl::fromPercentEncoding(target.section(QLatin1Char('#'), 0, 0).toUtf8());
    if (path.isEmpty())
        return {};
    // From "xl/drawings/drawing1.xml", "../media/a.png" becomes "/xl/drawings/../media/a.png" and
    // ends as "xl/media/a.png". An empty source resolves from the package root.
    if (!path.startsWith(QLatin1Char('/')))
        path = QLatin1Char('/') + source.left(source.lastIndexOf(QLatin1Char('/')) + 1) + path;
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1String("/..")))
        return {};
    return path.mid(1);
}

QString decode(const QByteArray& data)
{
    return QString::fromUtf8(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
}

QString applied(QString text, std::vector<Edit> edits)
{
    // Working from the highest offset down keeps the lower offsets valid, as replacements change
    // the length only behind them. Of two inserts at one offset, the later in the list ends up
    // first in the text.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    qsizetype floor = text.size() + 1;
    for (const Edit& e : edits) {
        if (e.end > floor) // overlaps one already made: the outer edit was applied
            continue;
        text.replace(e.begin, e.end - e.begin, e.replacement);
        // Text from here on no longer matches the callers' offsets; an edit ending exactly here
        // still fits.
        floor = e.begin;
    }
    return text;
}

QString withAttribute(const QString& tag, const QString& name, const QString& value)
{
    // Sheets have a tag per cell: the expressions are made once per attribute name and thread.
    thread_local QHash<QString, QRegularExpression> expressions;
    auto found = expressions.find(name);
    // The required leading white space keeps "r" from matching inside "xr", and is removed along
    // with the attribute.
    if (found == expressions.end())
        found = expressions.insert(name, QRegularExpression(QStringLiteral("\\s+%1\\s*=\\s*(\"[^\"]*\"|'[^']*')").arg(QRegularExpression::escape(name))));
    const QRegularExpressionMatch m = found->match(tag);
    if (!m.hasMatch())
        return tag;
    QString result = tag;
    // Null and empty differ: with s null, <c r="A5" s="3"> becomes <c r="A5">, while an empty
    // value writes s="". The value goes in as given, so it must already be escaped for XML.
    result.replace(m.capturedStart(), m.capturedLength(), value.isNull() ? QString() : QStringLiteral(" %1=\"%2\"").arg(name, value));
    return result;
}

} // namespace PackageXml
