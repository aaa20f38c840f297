/*
 * Turns one spdlog record into a single line of text. The base class interface enters through
 * format, which has formatLogMessage build the line and then adds the line end. The date pattern
 * is the only state, and both of its accessors take the mutex, so it can be replaced while another
 * thread formats.
 */
#include "Utilities/QeUILogFormatter.h"

#include <spdlog/details/log_msg.h>

#include <chrono>
#include <ctime>

const char* QeUILogFormatter::levelName(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return "Error  ";
    case spdlog::level::warn: return "Warning";
    case spdlog::level::info: return "Info   ";
    case spdlog::level::debug: return "Debug  ";
    default: return "Verbose";
    }
}

std::string QeUILogFormatter::dateFormatter()
{
    std::lock_guard lock(m_mutex);
    // Empty means not set: passing an empty pattern to setDateFormatter brings this default back
    // on the next call.
    if (m_dateFormatter.empty())
        m_dateFormatter = "%Y-%m-%d %H:%M:%S";
    return m_dateFormatter;
}

void QeUILogFormatter::setDateFormatter(std::string format)
{
    std::lock_guard lock(m_mutex);
    m_dateFormatter = std::move(format);
}

std::string QeUILogFormatter::formatLogMessage(const spdlog::details::log_msg& message)
{
    // The time of formatting, not of the call: both sinks format right away, so the two agree
    // to the second in practice.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // localtime_r fills this local struct, where localtime would share one static buffer between
    // threads.
    std::tm local {};
    localtime_r(&now, &local);
    char date[64] = {};
    const std::string format = dateFormatter();
    // strftime returns 0 when the result does not fit into the 64 bytes, and the buffer is then
    // unspecified. Emptying it gives "[]" in the line.
    if (std::strftime(date, sizeof date, format.c_str(), &local) == 0)
        date[0] = '\0';

    std::string line;
    // Only an estimate for the prefix; a long function name just makes the string grow.
    line.reserve(48 + message.payload.size());
    line += '[';
    line += date;
    line += "] [";
    line += levelName(message.level);
    line += "] [";
    if (message.source.funcname)
        line += message.source.funcname;
    line += "] [";
    line += std::to_string(message.source.line);
    line += "] ";
    // The payload is a view without a terminating NUL, so its size has to be passed along.
    line.append(message.payload.data(), message.payload.size());
    return line;
}

void QeUILogFormatter::format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest)
{
    const std::string line = formatLogMessage(message);
    dest.append(line.data(), line.data() + line.size());
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> QeUILogFormatter::clone() const
{
    return std::make_unique<QeUILogFormatter>();
}
