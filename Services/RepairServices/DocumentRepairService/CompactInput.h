#pragma once
// A damaged PDF read without its empty stretches: the holes of a sparse file and long runs of
// zero bytes, which hold no object. When a file's cross-reference table is lost, qpdf finds the
// objects again by reading every byte token by token; through a stretch of gigabytes that takes
// minutes and finds nothing. Here each stretch reads as one line end, so the search costs the
// bytes that hold data. Offsets move, so this view serves only a file whose own table is
// unusable. Reads the user's file through its descriptor with pread; owns nothing.
#include <qpdf/InputSource.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ReadBudget;

class CompactInput : public InputSource
{
public:
    // Stretches shorter than this stay: a picture stored without compression may hold runs of
    // zeros, and a short run costs the search little.
    static constexpr int64_t kMinStretch = 1 << 20;

    // The view of the file behind fd, or null when it has no empty stretch. Looks at every byte
    // that holds data once, within the budget's deadline (a sparse hole is not read at all); throws
    // as ReadBudget::charge does when the deadline passes.
    static std::shared_ptr<CompactInput> of(int fd, ReadBudget& budget, const std::string& name);

    int64_t stretchBytes() const { return m_stretchBytes; }
    size_t stretches() const { return m_stretches; }

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    struct Segment
    {
        int64_t viewOffset;
        int64_t fileOffset; // -1: the line end that stands for a stretch
        int64_t length;
    };

    CompactInput(int fd, std::vector<Segment> segments, std::string name);

    int m_fd;
    std::vector<Segment> m_segments;
    std::string m_name;
    int64_t m_size = 0;
    int64_t m_pos = 0;
    int64_t m_stretchBytes = 0;
    size_t m_stretches = 0;
};
