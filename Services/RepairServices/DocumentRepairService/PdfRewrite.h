#pragma once
// Rewrites a damaged PDF with libqpdf: qpdf rebuilds a broken cross-reference table from the
// objects it finds, and the writer gives the file a fresh, consistent one. Stream data is copied
// as it is, never re-encoded.
#include <QString>

namespace PdfRewrite {

// Rewrites the PDF open on fd (the caller keeps it) to outPath through a partial file in
// temporaryFolder. Returns the service code.
int rewrite(int fd, const QString& outPath, const QString& temporaryFolder);

} // namespace PdfRewrite
