#pragma once
// The document service's two repairs. ZIP-based documents are rebuilt from their local headers, a
// ".zip" is opened into a folder, a PDF is rewritten; anything else is answered Unsupported
// without writing. Runs on the service's worker thread; the source is only read.
#include <QString>

namespace DocumentRepair {

int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder);

// As the quick rebuild, adding the package parts a reader needs first ("mimetype",
// "[Content_Types].xml", "_rels/.rels") from the sample when the damaged file lost them.
int advancedRepair(const QString& source, const QString& sample, const QString& outPath, const QString& temporaryFolder);

} // namespace DocumentRepair
