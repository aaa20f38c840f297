// Replaces the global allocation functions of this test program, so it stands alone.

#include "QeRepairReportSDK.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../common/TempFolder.h"

namespace {

// Allocations above this size fail while it is not 0.
std::atomic<size_t> g_failAbove{0};

// A limit of 0 switches the failures off, and a request of exactly the limit still passes. Zero
// bytes become one, because malloc(0) may return null while operator new must not.
void* Allocate(size_t size)
{
    const size_t limit = g_failAbove.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
// Turns the exception into the null that nothrow callers expect; letting it leave a noexcept
// function would end the program.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
// Memory comes from malloc in each replaced form of new, so each form of delete has to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using qe_repair_report_tests::TempFolder;

// With a 12 MiB file and an 8 MiB limit, a buffer for the whole file fails while small allocations
// still work. The 0x7F bytes and 12345 are marks that show whether the outputs were written.
TEST(AllocationFailure, TheEntryReturnsInternalFailureAndTouchesNothing)
{
    TempFolder folder;
    const std::string path = folder.writeSparse("large.pdf", 12u * 1024 * 1024, {{0, "%PDF-"}});
    char out[512];
    std::memset(out, 0x7F, sizeof out);
    size_t required = 12345;

    g_failAbove = 8u * 1024 * 1024;
    const int32_t result = qe_repair_report_analyze(path.c_str(), nullptr, out, sizeof out,
                                                    &required);
    // Lifted before the checks, so the test framework allocates normally.
    g_failAbove = 0;

    EXPECT_EQ(result, QE_REPAIR_REPORT_INTERNAL_FAILURE);
    EXPECT_EQ(required, 12345u);
    for (char byte : out)
        EXPECT_EQ(byte, '\x7F');

    // The same call succeeds once memory is there again.
    EXPECT_EQ(qe_repair_report_analyze(path.c_str(), nullptr, out, sizeof out, &required),
              QE_REPAIR_REPORT_OK);
}

}  // namespace
