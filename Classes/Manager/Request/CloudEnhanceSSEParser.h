#pragma once
// Cuts the text of a progress stream into events. Lines end with LF or CRLF (a CRLF split between
// two chunks included); a lone CR is ordinary text. A blank line ends a block; a block without a
// "data" line gives no event. One parser per stream, used on that stream's thread only.
//
// Work is linear in the text: whole blocks are read where they lie in the chunk (normalised in a
// copy only when it holds a CR), and only the unfinished end is kept, never searched again for a
// blank line but at its last character. The unfinished block is capped so that a stream that never
// sends a blank line cannot grow memory for ever: past the cap, overflowed() turns true and the
// stream's owner ends it.
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"

class CloudEnhanceSSEParser {
public:
    // Characters of one block not yet ended by a blank line.
    static constexpr qsizetype kMaxUnfinishedBlock = 8 * 1024 * 1024;

    // The events the chunk completes, in order; possibly none.
    QList<CloudEnhanceProgressEvent> append(const QString& chunk);
    // The stream ended: the text left is one last block. Empties the buffer.
    std::optional<CloudEnhanceProgressEvent> finish();
    bool overflowed() const { return unfinishedSize() > kMaxUnfinishedBlock; }
    qsizetype unfinishedSize() const { return m_buffer.size() + (m_pendingCR ? 1 : 0); }

    static std::optional<CloudEnhanceProgressEvent> parse(QStringView block);

private:
    QString m_buffer;         // the normalised start of the unfinished block; holds no blank line
    bool m_pendingCR = false; // a CR that ended the last chunk: the next may begin with its LF
};
