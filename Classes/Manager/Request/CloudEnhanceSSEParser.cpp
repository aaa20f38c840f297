#include "Manager/Request/CloudEnhanceSSEParser.h"

#include <algorithm>

QList<CloudEnhanceProgressEvent> CloudEnhanceSSEParser::append(const QString& chunk)
{
    // Only the new text is normalised: from the held-back CR, if any, on.
    const qsizetype fresh = m_buffer.size();
    if (m_pendingCR)
        m_buffer += QLatin1Char('\r');
    m_buffer += chunk;
    m_pendingCR = m_buffer.size() > fresh && m_buffer.endsWith(QLatin1Char('\r'));
    if (m_pendingCR)
        m_buffer.chop(1);
    if (QStringView(m_buffer).mid(fresh).contains(QLatin1Char('\r'))) {
        QString tail = m_buffer.mid(fresh);
        tail.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_buffer.truncate(fresh);
        m_buffer += tail;
    }

    QList<CloudEnhanceProgressEvent> events;
    qsizetype from = std::max(m_scanFrom, m_start);
    for (;;) {
        const qsizetype at = QStringView(m_buffer).indexOf(u"\n\n", from);
        if (at < 0)
            break;
        if (auto event = parse(QStringView(m_buffer).mid(m_start, at - m_start)))
            events.append(std::move(*event));
        m_start = at + 2;
        from = m_start;
    }
    // The last character may be the first LF of a blank line that the next chunk completes.
    m_scanFrom = std::max(m_start, m_buffer.size() - 1);
    // Dropping the cut text only once it is at least half the buffer keeps the copies linear.
    if (m_start > 0 && m_start >= m_buffer.size() - m_start) {
        m_buffer.remove(0, m_start);
        m_scanFrom -= m_start;
        m_start = 0;
    }
    return events;
}

std::optional<CloudEnhanceProgressEvent> CloudEnhanceSSEParser::finish()
{
    QString rest = m_buffer.mid(m_start);
    if (m_pendingCR)
        rest += QLatin1Char('\r');
    m_buffer.clear();
    m_start = 0;
    m_scanFrom = 0;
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
