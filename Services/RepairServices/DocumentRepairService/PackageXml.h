#pragma once
// Reading the package-level XML of an OOXML file: content types and relationships. Parsing stops
// at the first XML error and keeps what came before it, so a damaged part still gives the entries
// that survive. Part names are compared as packages compare them: case-insensitively, without the
// leading "/".
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <vector>

namespace PackageXml {

inline constexpr char kContentTypesName[] = "[Content_Types].xml";

struct ContentTypes
{
    QMap<QString, QString> defaults;                        // lower-case extension -> type
    QMap<QString, std::pair<QString, QString>> overrides;   // key(part) -> (part name, type)
    bool found = false;                                      // a <Types> element was read

    // The type of a part, or empty when neither an override nor its extension names one.
    QString typeOf(const QString& part) const;
    QByteArray toXml() const;
    bool operator==(const ContentTypes& other) const
    {
        return defaults == other.defaults && overrides == other.overrides;
    }
};

struct Relationship
{
    QString id;
    QString type;
    QString target; // as written
    bool external = false;
    qsizetype begin = 0; // the element's span in the text the relationships were read from
    qsizetype end = 0;
};

// key() of a part name: lower case, no leading "/".
QString key(const QString& partName);

ContentTypes readContentTypes(const QString& xml);
QList<Relationship> readRelationships(const QString& xml);

// The part a relationships part describes ("" for the package's own "_rels/.rels"), or a null
// string when name is no relationships part.
QString sourceOfRelationships(const QString& name);

// The part name a relationship of source points at (targets are relative to the source's folder
// or absolute), or empty when it leaves the package.
QString resolve(const QString& source, const QString& target);

// The text of a part: UTF-8, or the encoding its byte-order mark gives.
QString decode(const QByteArray& data);

// A replacement of the characters [begin, end) of a part's text; begin == end inserts.
struct Edit
{
    qsizetype begin;
    qsizetype end;
    QString replacement;
};

// The text with the edits made. An edit that overlaps one further on is left out: edits are made
// from the end, and an element removed whole takes what was edited inside it.
QString applied(QString text, std::vector<Edit> edits);

// A start tag with one attribute set to value, or removed when value is null; unchanged when the
// tag has no such attribute.
QString withAttribute(const QString& tag, const QString& name, const QString& value);

} // namespace PackageXml
