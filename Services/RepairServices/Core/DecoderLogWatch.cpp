/*
 * Learns from FFmpeg's log whether a decoder complained about its input. One process-wide callback
 * counts error lines and frame-number gaps per registered decoder context, in a map guarded by a
 * mutex. A caller registers a context with watch(), decodes, then asks erred(), which also resets
 * the counts.
 */
#include "DecoderLogWatch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace MediaIO {

namespace {

std::mutex g_watchMutex;
struct LoggedDamage
{
    int errors = 0;
    int gaps = 0;
};
std::map<const void*, LoggedDamage> g_decoderErrors; // decoder context -> lines since last asked

constexpr char frameNumberGap[] = "Frame num gap";

void logWatcher(void* avcl, int level, const char* fmt, va_list vl)
{
    const bool error = level <= AV_LOG_ERROR;
    // Matches the unexpanded format string; sizeof minus 1 drops the terminating NUL, so 13
    // characters are compared.
    const bool gap = level == AV_LOG_DEBUG && fmt && std::strncmp(fmt, frameNumberGap, sizeof frameNumberGap - 1) == 0;
    if (avcl && (error || gap)) {
        std::lock_guard lock(g_watchMutex);
        // Only watched contexts have an entry; lines from others are passed on uncounted.
        const auto it = g_decoderErrors.find(avcl);
        if (it != g_decoderErrors.end())
            ++(error ? it->second.errors : it->second.gaps);
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

} // namespace

DecoderLogWatch::DecoderLogWatch()
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(logWatcher); });
}

DecoderLogWatch::~DecoderLogWatch()
{
    std::lock_guard lock(g_watchMutex);
    for (const void* d : m_watched)
        g_decoderErrors.erase(d);
}

void DecoderLogWatch::watch(const void* dec)
{
    std::lock_guard lock(g_watchMutex);
    // Zeroes leftover counts if this address was already registered.
    g_decoderErrors[dec] = LoggedDamage{};
    m_watched.push_back(dec);
}

void DecoderLogWatch::unwatch(const void* dec)
{
    std::lock_guard lock(g_watchMutex);
    g_decoderErrors.erase(dec);
    m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), dec), m_watched.end());
}

bool DecoderLogWatch::erred(const void* dec, bool gapExpected)
{
    std::lock_guard lock(g_watchMutex);
    const auto it = g_decoderErrors.find(dec);
    if (it == g_decoderErrors.end())
        return false;
    const LoggedDamage logged = std::exchange(it->second, LoggedDamage{});
    // With gapExpected, 0 errors and 2 gaps give false; 1 error still gives true.
    return logged.errors > 0 || (logged.gaps > 0 && !gapExpected);
}

} // namespace MediaIO
