#include <chip_tools/basic/Messager.hpp>

#include "GlobalMessager.hpp"

#include <chrono>
#include <ctime>

namespace chip_tools {

std::string Timestamp::do_timestamp(const std::string& format)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    // strftime returns 0 when the expansion does not fit; the buffer is then unspecified.
    const std::size_t length = std::strftime(stamp, sizeof stamp, format.c_str(), &local);
    return std::string(stamp, length);
}

Messager::Statistics::Statistics() { reset(); }

void Messager::Statistics::reset()
{
    num_of_messages = 0;
    num_of_warnings = 0;
    num_of_errors = 0;
    num_of_fatal_errors = 0;
}

Messager::Messager(const std::string& separator, const std::string& time_format)
    : separator_(separator), time_format_(time_format), statistics_(std::make_unique<Statistics>())
{
}

Messager::~Messager() { GlobalMessager::withdraw(*this); }

void Messager::set_separator(const std::string& separator) { separator_ = separator; }
void Messager::set_time_format(const std::string& time_format) { time_format_ = time_format; }
std::string Messager::get_separator() const { return separator_; }
std::string Messager::get_time_format() const { return time_format_; }

errcode::errcode_t Messager::message(const std::string& text)
{
    return write_counted(statistics_->num_of_messages, "MESSAGE", text);
}

errcode::errcode_t Messager::warning(const std::string& text)
{
    return write_counted(statistics_->num_of_warnings, "WARNING", text);
}

errcode::errcode_t Messager::error(const std::string& text)
{
    return write_counted(statistics_->num_of_errors, "ERROR", text);
}

errcode::errcode_t Messager::fatal_error(const std::string& text)
{
    return write_counted(statistics_->num_of_fatal_errors, "FATAL_ERROR", text);
}

errcode::errcode_t Messager::comment(const std::string& text) { return raw_write(text); }

void Messager::reset() { statistics_->reset(); }
std::size_t Messager::get_messages_num() const { return statistics_->num_of_messages; }
std::size_t Messager::get_warnings_num() const { return statistics_->num_of_warnings; }
std::size_t Messager::get_errors_num() const { return statistics_->num_of_errors; }
std::size_t Messager::get_fatal_errors_num() const { return statistics_->num_of_fatal_errors; }

errcode::errcode_t Messager::write_counted(std::atomic<std::size_t>& counter, const char* level,
                                           const std::string& text)
{
    // Counted before writing, so a line counts even when the sink fails.
    ++counter;
    return raw_write(Timestamp::do_timestamp(time_format_) + separator_ + level + separator_ +
                     text);
}

} // namespace chip_tools
