#pragma once
// How the video and audio services let libav read a user's file: the file is opened once, judged
// by what was opened (SourceFile::openReadOnly: a regular file, the open never waiting on a
// FIFO), and the demuxer reads that descriptor. The name is never opened a second time, so a name
// swapped for a FIFO, a device or another file after the check can neither block the service nor
// feed it other bytes than the ones checked.
//
// Any thread; each context belongs to the thread that opened it.
#include <QString>

#include <memory>

struct AVFormatContext;

namespace MediaIO {

// Closes a context openInput made, with the reader and the descriptor under it.
struct InputClose
{
    void operator()(AVFormatContext* c) const;
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// A descriptor of path open for reading, or -1 when path is missing, unreadable or not a regular
// file (SourceFile::openReadOnly). The caller closes it.
int openChecked(const QString& path);

// Opens path as above and its container: 0 with *fmt set, or a negative AVERROR with *fmt null
// (AVERROR(EINVAL) when path is missing, unreadable or not a regular file). The name is given to
// the demuxer only as a hint for guessing the container from its extension.
int openInput(AVFormatContext** fmt, const QString& path);
// The same over fd, a descriptor openChecked gave (the caller keeps it), named name: a source read
// more than once opens its container again over the file it checked.
int openInput(AVFormatContext** fmt, int fd, const QString& name);
// The same, owned.
InputPtr openInput(const QString& path);
// Closes what openInput opened; *fmt becomes null. Null is fine.
void closeInput(AVFormatContext** fmt);

// Tests: called with the path once it is open and checked, just before the demuxer starts
// reading, so a test can swap the name for something else there. Null: nothing is called.
using OpenedHook = void (*)(const QString& path);
void setOpenedHookForTesting(OpenedHook hook);

} // namespace MediaIO
