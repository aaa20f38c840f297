#pragma once
// Quick and advanced repair of a video. Both answer a MediaIO code and write only through
// MediaIO's checked write: a complete file at outPath, or at "stem.mkv" when the container asked
// for refuses the streams, and never over an existing file.
#include <QString>

namespace VideoRepair {

int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder);

// When the source opens with a video stream this is the quick repair. Otherwise the sample must
// be an H.264 or H.265 video with its configuration in the container (else UnusableSample) and
// the source's bytes are walked for that codec's units.
int advancedRepair(const QString& source, const QString& sample, const QString& outPath,
                   const QString& temporaryFolder);

} // namespace VideoRepair
