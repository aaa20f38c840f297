#pragma once
// What reading one damaged PDF may cost: a cap on the bytes read and a deadline, as the report
// analyzer bounds PDFium. A broken cross-reference table makes qpdf scan the whole file for
// objects, and a file of many gigabytes (a sparse one costs nothing to make) would keep the
// service reading for many minutes while the application waits for a reply. Every read of qpdf
// goes through BudgetedInput; once the budget is spent each read throws, and the repair gives up.
#include <qpdf/InputSource.hh>

#include <chrono>
#include <cstdint>
#include <memory>

class ReadBudget
{
public:
    ReadBudget(uint64_t maxBytes, std::chrono::milliseconds duration);

    // Counts bytes about to be read (by a BudgetedInput: those its last read did not cover); throws std::runtime_error once the cap or the deadline is
    // passed, and stays spent.
    void charge(uint64_t bytes);
    bool spent() const { return m_spent; }
    uint64_t maxBytes() const { return m_maxBytes; }
    uint64_t used() const { return m_used; }

private:
    uint64_t m_maxBytes;
    uint64_t m_used = 0;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_spent = false;
};

class BudgetedInput : public InputSource
{
public:
    // maxZeroRun, when not 0: reads that return a run of more zero bytes than this, one after the
    // other, throw. While a file's own cross-reference table is tried, such a run means it points
    // into a hole, which qpdf would otherwise read token by token to its end.
    BudgetedInput(std::shared_ptr<InputSource> inner, ReadBudget& budget, uint64_t maxZeroRun = 0);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    // Throws once reads one after the other have returned more than maxZeroRun zero bytes.
    void watchZeros(qpdf_offset_t offset, const char* buffer, size_t n);

    std::shared_ptr<InputSource> m_inner;
    ReadBudget& m_budget;
    uint64_t m_maxZeroRun;
    uint64_t m_zeroRun = 0;
    qpdf_offset_t m_zeroRunEnd = -1; // where the last read ended, to tell a run from a new read
    qpdf_offset_t m_lastReadStart = 0; // the stretch the last read asked for, not charged twice
    qpdf_offset_t m_lastReadEnd = 0;
};
