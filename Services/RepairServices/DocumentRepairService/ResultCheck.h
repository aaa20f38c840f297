#pragma once
// The check a repaired document passes before it is published: the report analyzer
// (libQeRepairReport, the same check the health report makes) finds nothing wrong with its
// header or structure, and a rebuilt package opens with libzip with every part reading back
// against its CRC. Lost content (a missing main part) is not a structural fault: the health
// report shows it. Runs on the worker thread, on the partial file, before it gets its name.
#include <QString>

namespace ResultCheck {

// The analyzer's verdict on the file at path read as a document with the given extension. True
// when it finds no header or structure fault, or does not know the extension; reason says why not.
bool analyzerPasses(const QString& path, const QString& extension, const QString& temporaryFolder, QString* reason);

// Every part of the archive at path opens and reads back whole, its CRC matching.
bool archiveReadsBack(const QString& path, QString* reason);

// An Office package (one with "[Content_Types].xml") names only parts it holds: every internal
// relationship's target is there, every relationships part describes a part that is there, and
// every part has a content type. Any other archive passes.
bool packageConsistent(const QString& path, QString* reason);

} // namespace ResultCheck
