#pragma once
// Sound files in many codecs and containers, made with libav* for the re-encoding tests, and
// what a written file's first sound stream holds.
#include <QString>
#include <QStringList>

namespace SoundFixtures {

// A tone of the given length encoded with the named libav encoder ("libmp3lame", "pcm_s16le",
// "libopus"...) into the container named by muxer ("mp3", "wav", "ogg"...). deepSamples asks a
// lossless encoder for 24-bit samples.
bool writeTone(const QString& path, const char* muxer, const char* encoder, double seconds, int sampleRate = 44100,
               int channels = 2, bool deepSamples = false);

// Several tones, one stream per encoder (each at 44.1 kHz, stereo), in muxer's container.
bool writeTones(const QString& path, const char* muxer, const QStringList& encoders, double seconds);

// An H.264 clip at 25 frames per second with a tone from the named encoder, in muxer's container.
bool writeClipWithSound(const QString& path, const char* muxer, const char* audioEncoder, int seconds);

struct Sound
{
    int streams = 0;     // sound streams in the file
    QString codec;       // of the first
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;  // decoded samples of the first, over its rate
};
// Decodes the file's first sound stream to its end.
Sound soundOf(const QString& path);

} // namespace SoundFixtures
