/*
 * Takes a libavformat output from allocation to its final name. newOutput makes the context for a
 * partial path, the caller adds its streams, startOutput opens the file and writes the header, and
 * endOutput completes it after the last packet. commitOutput then turns the write's result into
 * the program's result code, and moves the partial file to its final path only after a Done write
 * and a passed check.
 */
#include "MediaIO.h"

#include "MediaIOInternal.h"
#include "SafeOutput.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

namespace MediaIO {

bool isMovFamily(const AVOutputFormat* f)
{
    return av_match_name(f->name, "mov,mp4,ipod,3gp,3g2,psp,ismv,f4v") != 0;
}

OutputContextPtr newOutput(const AVOutputFormat* fmt, const QString& partial)
{
    // "file:" keeps a name with a colon from being read as another protocol.
    const QByteArray path = "file:" + QFile::encodeName(partial);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, fmt, nullptr, path.constData()) < 0 || !raw)
        return {};
    return OutputContextPtr(raw);
}

WriteResult startOutput(AVFormatContext* oc, const char* refusal, PacketSource::TagLayout tagLayout)
{
    // The context keeps the name it was made for.
    if (avio_open(&oc->pb, oc->url, AVIO_FLAG_WRITE) < 0)
        return WriteResult::Failed;
    AVDictionary* options = nullptr;
    if (isMovFamily(oc->oformat))
        av_dict_set(&options, "movflags", "+faststart", 0);
    // A negative version leaves the muxer's own tag defaults in place.
    if (tagLayout.id3v2Version >= 0 && av_match_name(oc->oformat->name, "mp3")) {
        av_dict_set_int(&options, "id3v2_version", tagLayout.id3v2Version, 0);
        av_dict_set_int(&options, "write_id3v1", tagLayout.id3v1 ? 1 : 0, 0);
    }
    const int header = avformat_write_header(oc, &options);
    // The header call leaves the entries it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (header < 0) {
        qInfo().noquote() << oc->oformat->name << refusal << avError(header);
        return WriteResult::Refused;
    }
    return WriteResult::Done;
}

WriteResult endOutput(AVFormatContext* oc)
{
    // The trailer needs the file still open. Closing flushes what is buffered, so a full disk may
    // show only here.
    if (av_write_trailer(oc) < 0 || avio_closep(&oc->pb) < 0)
        return WriteResult::Failed;
    return WriteResult::Done;
}

int commitOutput(WriteResult result, SafeOutput& output, const QString& finalPath, QString* written,
                 const Verify& verify, const CheckedPictures& checked)
{
    switch (result) {
    case WriteResult::Done:
        break;
    case WriteResult::Refused:
        return Unreadable;
    case WriteResult::Empty:
        return NothingRecoverable;
    case WriteResult::Failed:
        return NotWritable;
    }
    // Checked under the partial name, so a rejected result never reaches finalPath; an empty
    // verify skips this.
    if (verify) {
        if (const int verdict = verify(output.partialPath(), checked); verdict != Success)
            return verdict;
    }
    switch (output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        if (written)
            *written = finalPath;
        return Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not replacing the existing file" << finalPath;
        return NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    return NotWritable;
}

} // namespace MediaIO
