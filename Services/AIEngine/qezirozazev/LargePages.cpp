#include "LargePages.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <sys/mman.h>

namespace LargePages {
namespace {

constexpr size_t kLargePage = size_t(2) << 20;
// Below this a buffer gains little (it would round up to a whole large page) and goes to OpenCV's
// own allocator.
constexpr size_t kThreshold = size_t(4) << 20;

// Whole small pages: a partial large page at the end stays in small pages, so no more memory is
// taken than the buffer needs.
size_t roundUp(size_t n)
{
    constexpr size_t kPage = 4096;
    return (n + kPage - 1) / kPage * kPage;
}

// A mapping that starts on a large page, so the kernel can back its whole large pages with them.
uchar* mapAligned(size_t length)
{
    const size_t reserve = length + kLargePage;
    void* raw = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + reserve, used = aligned + length;
    if (end > used)
        ::munmap(reinterpret_cast<void*>(used), end - used);
    // Advice only: where large pages are off the mapping works as any other.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<uchar*>(aligned);
}

class Allocator final : public cv::MatAllocator {
public:
    explicit Allocator(cv::MatAllocator* fallback) : m_fallback(fallback) {}

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
        cv::UMatUsageFlags usage) const override
    {
        if (data)
            return m_fallback->allocate(dims, sizes, type, data, step, flags, usage);
        // Continuous layout, as OpenCV's own allocator lays a new buffer out.
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step)
                step[i] = total;
            total *= size_t(sizes[i]);
        }
        if (total < kThreshold)
            return m_fallback->allocate(dims, sizes, type, data, step, flags, usage);
        uchar* mapped = mapAligned(roundUp(total));
        if (!mapped)
            CV_Error(cv::Error::StsNoMem, "out of memory");
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = mapped;
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        ::munmap(u->origdata, roundUp(u->size));
        delete u;
    }

private:
    cv::MatAllocator* m_fallback;
};

} // namespace

void install()
{
    // Lives as long as the process: buffers it made may be released at exit.
    static Allocator* const allocator = new Allocator(cv::Mat::getStdAllocator());
    cv::Mat::setDefaultAllocator(allocator);
}

} // namespace LargePages
