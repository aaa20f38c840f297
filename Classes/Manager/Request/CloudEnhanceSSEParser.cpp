#include "Manager/Request/CloudEnhanceSSEParser.h"

#include <utility>

QList<CloudEnhanceProgressEvent> CloudEnhanceSSEParser::append(const QString& chunk)
{
    // Line ends are normalised in a copy only when the chunk holds a CR (or one was held back).
    QString normalised;
    QStringView text = chunk;
    if (m_pendingCR || chunk.contains(QLatin1Char('\r'))) {
        if (m_pendingCR)
            normalised += QLatin1Char('\r');
        normalised += chunk;
        m_pendingCR = normalised.endsWith(QLatin1Char('\r'));
        if (m_pendingCR)
            normalised.chop(1);
        normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text = normalised;
    }

    QList<CloudEnhanceProgressEvent> events;
    qsizetype pos = 0; // the first character of text not yet cut into blocks
    if (!m_buffer.isEmpty()) {
        // The held text has no blank line: the block it starts ends at a blank line made of its
        // last character and the chunk's first, or at the chunk's first blank line.
        if (m_buffer.endsWith(QLatin1Char('\n')) && text.startsWith(QLatin1Char('\n'))) {
            m_buffer.chop(1);
            pos = 1;
        } else {
            const qsizetype at = text.indexOf(u"\n\n");
            if (at < 0) {
                m_buffer += text;
                return events;
            }
            m_buffer += text.left(at);
            pos = at + 2;
        }
        if (auto event = parse(m_buffer))
            events.append(std::move(*event));
        m_buffer.resize(0);
    }
    // Whole blocks are read in place; only the unfinished end is kept.
    for (;;) {
        const qsizetype at = text.indexOf(u"\n\n", pos);
        if (at < 0)
            break;
        if (auto event = parse(text.mid(pos, at - pos)))
            events.append(std::move(*event));
        pos = at + 2;
    }
    m_buffer += text.mid(pos);
    return events;
}

std::optional<CloudEnhanceProgressEvent> CloudEnhanceSSEParser::finish()
{
    QString rest = std::exchange(m_buffer, QString());
    if (m_pendingCR)
        rest += QLatin1Char('\r');
    m_pendingCR = false;
    return parse(rest);
}

std::optional<CloudEnhanceProgressEvent> CloudEnhanceSSEParser::parse(QStringView block)
{
    std::optional<QString> id;
    std::optional<QString> name;
    QString data;
    bool hasData = false;
    // Every line, the empty one after a final line feed included.
    for (qsizetype pos = 0; pos <= block.size();) {
        qsizetype end = block.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = block.size();
        const QStringView line = block.mid(pos, end - pos);
        pos = end + 1;
        if (line.startsWith(QLatin1Char(':')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QStringView field = colon < 0 ? line : line.left(colon);
        QStringView value = colon < 0 ? QStringView() : line.mid(colon + 1);
        if (value.startsWith(QLatin1Char(' ')))
            value = value.mid(1);
        if (field == QLatin1String("id")) {
            id = value.toString();
        } else if (field == QLatin1String("event")) {
            name = value.toString();
        } else if (field == QLatin1String("data")) {
            if (hasData)
                data += QLatin1Char('\n');
            data += value;
            hasData = true;
        }
    }
    if (!hasData)
        return std::nullopt;
    return CloudEnhanceProgressEvent{std::move(id), std::move(name), std::move(data)};
}
