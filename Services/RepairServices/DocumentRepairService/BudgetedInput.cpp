#include "BudgetedInput.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

ReadBudget::ReadBudget(uint64_t maxBytes, std::chrono::milliseconds duration)
    : m_maxBytes(maxBytes), m_deadline(std::chrono::steady_clock::now() + duration)
{
}

void ReadBudget::charge(uint64_t bytes)
{
    m_used += bytes;
    if (!m_spent && (m_used > m_maxBytes || std::chrono::steady_clock::now() >= m_deadline))
        m_spent = true;
    if (m_spent)
        throw std::runtime_error("the read budget of this document is spent");
}

BudgetedInput::BudgetedInput(std::shared_ptr<InputSource> inner, ReadBudget& budget, uint64_t maxZeroRun)
    : m_inner(std::move(inner)), m_budget(budget), m_maxZeroRun(maxZeroRun)
{
}

// As qpdf's own sources find a line end, in chunks: a file without line ends (a hole of zeros) is
// not read to its end in one call. A chunk that holds the line end costs the bytes up to it, the
// line qpdf takes; the rest is read again as the objects after it.
qpdf_offset_t BudgetedInput::findAndSkipNextEOL()
{
    char buffer[10240];
    for (;;) {
        const qpdf_offset_t start = tell();
        const size_t length = m_inner->read(buffer, sizeof buffer);
        last_offset = start;
        if (length == 0)
            return tell();
        const char* end = buffer + length;
        const char* eol = std::find_if(static_cast<const char*>(buffer), end, [](char c) { return c == '\r' || c == '\n'; });
        if (eol == end) {
            m_budget.charge(length);
            watchZeros(start, buffer, length);
            continue;
        }
        m_budget.charge(uint64_t(eol - buffer) + 1);
        const qpdf_offset_t result = start + (eol - buffer);
        seek(result + 1, SEEK_SET);
        char c = 0;
        while (read(&c, 1) == 1) {
            if (c != '\r' && c != '\n') {
                unreadCh(c);
                break;
            }
        }
        return result;
    }
}

std::string const& BudgetedInput::getName() const
{
    return m_inner->getName();
}

qpdf_offset_t BudgetedInput::tell()
{
    return m_inner->tell();
}

void BudgetedInput::seek(qpdf_offset_t offset, int whence)
{
    m_inner->seek(offset, whence);
}

void BudgetedInput::rewind()
{
    m_inner->rewind();
}

size_t BudgetedInput::read(char* buffer, size_t length)
{
    last_offset = m_inner->tell();
    // qpdf's tokenizer reads ahead 128 bytes and steps back to where its token ended: bytes the
    // previous read already covered cost nothing again.
    const qpdf_offset_t end = last_offset + qpdf_offset_t(length);
    const qpdf_offset_t overlap = std::max<qpdf_offset_t>(0, std::min(end, m_lastReadEnd) - std::max(last_offset, m_lastReadStart));
    m_budget.charge(uint64_t(qpdf_offset_t(length) - overlap));
    m_lastReadStart = last_offset;
    m_lastReadEnd = end;
    const size_t n = m_inner->read(buffer, length);
    watchZeros(last_offset, buffer, n);
    return n;
}

void BudgetedInput::watchZeros(qpdf_offset_t offset, const char* buffer, size_t n)
{
    if (m_maxZeroRun == 0 || n == 0)
        return;
    if (offset != m_zeroRunEnd)
        m_zeroRun = 0;
    m_zeroRunEnd = offset + qpdf_offset_t(n);
    size_t lastByte = n;
    while (lastByte > 0 && buffer[lastByte - 1] == 0)
        --lastByte;
    m_zeroRun = lastByte == 0 ? m_zeroRun + n : n - lastByte;
    if (m_zeroRun > m_maxZeroRun)
        throw std::runtime_error("a long run of zero bytes where a table or object was expected");
}

void BudgetedInput::unreadCh(char ch)
{
    m_inner->unreadCh(ch);
}
