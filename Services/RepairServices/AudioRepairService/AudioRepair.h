#pragma once
// Quick and advanced repair of a sound file. The client reads the result at outPath itself, so
// both write exactly there (complete, never over an existing file) or answer a failure code.
#include <QByteArray>
#include <QString>

namespace AudioRepair {

// Keeps what decodes of every sound stream, in outPath's container: as it is when the container
// carries the codec, else re-encoded to one it does (PCM for WAV, AAC for .m4a...).
int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder);

// A source that opens with sound is repaired as quick. Otherwise it is taken as WAV sound data
// whose header is lost: the sample must be a WAV file, and its format chunk heads the output.
int advancedRepair(const QString& source, const QString& sample, const QString& outPath,
                   const QString& temporaryFolder);

// The "fmt " chunk (id, size, payload, pad) of a WAV file's first bytes; empty when there is none
// or the file is no WAV. *blockAlign receives the sample frame size.
QByteArray wavFormatChunk(const QByteArray& head, int* blockAlign);

} // namespace AudioRepair
