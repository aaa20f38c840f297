#pragma once
#include "IndexSpool.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace MediaIO {

// Each picture's digest as the check read it, by its place in the stream, until the write folds
// it in: spooled to the temporary folder, so that what the check leaves for the write does not
// grow with the length of the recording. The check's threads store their groups' runs; the write
// reads them back in order, a window at a time.
class DigestTable
{
public:
    // count digests, all 0 until stored.
    void open(const QString& folder, size_t count)
    {
        m_spool = std::make_unique<IndexSpool>(folder, sizeof(uint64_t));
        m_spool->resize(count);
        m_window.clear();
        m_windowBegin = 0;
    }
    void reset() { *this = DigestTable(); }
    bool empty() const { return !m_spool || m_spool->size() == 0; }

    // The digests of places [begin, begin + run.size()) (any thread; each place from one only).
    bool store(size_t begin, const std::vector<uint64_t>& run)
    {
        return m_spool && m_spool->put(begin, run.size(), run.data());
    }
    // The digest at index (one thread; read ahead in order); false when it cannot be had.
    bool at(size_t index, uint64_t* digest)
    {
        if (empty() || index >= m_spool->size())
            return false;
        if (index < m_windowBegin || index >= m_windowBegin + m_window.size()) {
            m_window.resize(std::min<size_t>(window, m_spool->size() - index));
            if (!m_spool->read(index, m_window.size(), m_window.data())) {
                m_window.clear();
                return false;
            }
            m_windowBegin = index;
        }
        *digest = m_window[index - m_windowBegin];
        return true;
    }

private:
    static constexpr size_t window = 4096;
    std::unique_ptr<IndexSpool> m_spool;
    std::vector<uint64_t> m_window;
    size_t m_windowBegin = 0;
};

} // namespace MediaIO
