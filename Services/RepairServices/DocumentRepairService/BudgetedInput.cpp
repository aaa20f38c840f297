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

// As qpdf's own sources find a line end, but in chunks read through the budget: a file without
// line ends (a hole of zeros) is not read to its end in one call.
qpdf_offset_t BudgetedInput::findAndSkipNextEOL()
{
    char buffer[10240];
    for (;;) {
        const qpdf_offset_t start = tell();
        const size_t length = read(buffer, sizeof buffer);
        if (length == 0)
            return tell();
        const char* end = buffer + length;
        const char* eol = std::find_if(static_cast<const char*>(buffer), end, [](char c) { return c == '\r' || c == '\n'; });
        if (eol == end)
            continue;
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
    m_budget.charge(length);
    last_offset = m_inner->tell();
    const size_t n = m_inner->read(buffer, length);
    if (m_maxZeroRun == 0 || n == 0)
        return n;
    if (last_offset != m_zeroRunEnd)
        m_zeroRun = 0;
    m_zeroRunEnd = last_offset + qpdf_offset_t(n);
    size_t lastByte = n;
    while (lastByte > 0 && buffer[lastByte - 1] == 0)
        --lastByte;
    m_zeroRun = lastByte == 0 ? m_zeroRun + n : n - lastByte;
    if (m_zeroRun > m_maxZeroRun)
        throw std::runtime_error("a long run of zero bytes where a table or object was expected");
    return n;
}

void BudgetedInput::unreadCh(char ch)
{
    m_inner->unreadCh(ch);
}
