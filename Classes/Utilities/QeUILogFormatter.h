#pragma once
// Line format of every log line: "[date] [level] [function] [line] message", the date in local
// time at the moment of formatting ("yyyy-MM-dd HH:mm:ss"), the level name padded to seven
// characters. The message is not altered: a text with line breaks stays whole. Each sink owns
// its own instance and calls it under the sink's lock.
#include <spdlog/formatter.h>

#include <mutex>
#include <string>

class QeUILogFormatter final : public spdlog::formatter
{
public:
    QeUILogFormatter() = default;

    // The finished line without the line end.
    std::string formatLogMessage(const spdlog::details::log_msg& message);
    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

    // err and critical are "Error  ", trace and anything unknown "Verbose".
    static const char* levelName(spdlog::level::level_enum level);

    // strftime format of the date; made on first use.
    std::string dateFormatter();
    void setDateFormatter(std::string format);

private:
    std::mutex m_mutex;
    std::string m_dateFormatter;
};
