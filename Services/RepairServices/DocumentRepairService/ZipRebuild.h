#pragma once
// Writes salvaged ZIP entries: into a new archive with libzip (the parts of a damaged Office or
// OpenDocument file, with a fresh central directory), or as files below a folder (a damaged
// ".zip" the user wants opened). Runs on the worker thread; every result goes through a partial
// file in the service temporary folder and never over an existing file.
#include "ZipSalvage.h"

#include <QString>

#include <optional>
#include <vector>

namespace ZipRebuild {

// An entry and the descriptor its data is read from (the damaged file or a sample).
struct Part
{
    int fd = -1;
    ZipSalvage::Entry entry;
    // Written in place of the entry's data when set: a part the repair salvaged or edited.
    std::optional<QByteArray> data;
};

// Writes parts, in order, into a new archive published at outPath. Returns the service code.
int writeArchive(const std::vector<Part>& parts, const QString& outPath, const QString& temporaryFolder);

// Extracts the entries of fd into folder (made when missing), skipping links and names that
// would leave the folder; existing files are kept. Returns the service code: Success when at least
// one file was written.
int extractInto(int fd, const std::vector<ZipSalvage::Entry>& entries, const QString& folder, const QString& temporaryFolder);

} // namespace ZipRebuild
