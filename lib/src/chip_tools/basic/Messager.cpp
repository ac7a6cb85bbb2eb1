/*
 * Turns each call into one line for raw_write(), the sink. Levelled calls meet in write_counted(),
 * which refuses a line the verbosity does not admit, counts it and puts time stamp, level and text
 * together; comment() goes straight to the sink, with no filter, count or stamp. do_timestamp()
 * fills in the milliseconds of the format itself and leaves the rest to strftime.
 */
#include <chip_tools/basic/Messager.hpp>

#include "GlobalMessager.hpp"

#include <chrono>
#include <ctime>

namespace chip_tools {

namespace {

// The format with each "%3N" replaced by the three digits of milliseconds; other conversions,
// "%%" among them, are kept whole for strftime.
std::string with_milliseconds(const std::string& format, long long milliseconds)
{
    std::string expanded;
    expanded.reserve(format.size());
    for (std::size_t at = 0; at < format.size(); ++at) {
        // A '%' at the very end has no conversion letter and is copied as it is.
        if (format[at] != '%' || at + 1 == format.size()) {
            expanded += format[at];
        } else if (format.compare(at, 3, "%3N") == 0) {
            const std::string digits = std::to_string(milliseconds);
            // Needs 0 to 999, or the unsigned subtraction would wrap: 7 has one digit, gets two
            // zeros and becomes "007".
            expanded += std::string(3 - digits.size(), '0') + digits;
            at += 2;
        } else {
            // Both characters go at once, so the second '%' of "%%3N" is not taken for the start
            // of "%3N".
            expanded += format.substr(at, 2);
            ++at;
        }
    }
    return expanded;
}

} // namespace

std::string Timestamp::do_timestamp(const std::string& format)
{
    using namespace std::chrono;
    // Whole seconds and the milliseconds from one reading, so that a stamp never goes back.
    const system_clock::duration since_epoch = system_clock::now().time_since_epoch();
    // floor rounds towards the past, so the remainder is never negative, even before the epoch,
    // and its milliseconds stay within 0 to 999.
    const seconds whole = floor<seconds>(since_epoch);
    const std::time_t now = static_cast<std::time_t>(whole.count());
    std::tm local{};
    // localtime_r fills the caller's own tm, so threads stamping at once share no buffer.
    localtime_r(&now, &local);
    const std::string pattern =
        with_milliseconds(format, duration_cast<milliseconds>(since_epoch - whole).count());
    char stamp[64];
    // strftime returns 0 when the expansion does not fit; the buffer is then unspecified.
    const std::size_t length = std::strftime(stamp, sizeof stamp, pattern.c_str(), &local);
    // A stamp of over 63 characters thus becomes empty, and the line is written without it.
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

void Messager::set_verbosity(Verbosity verbosity) { verbosity_ = verbosity; }
Messager::Verbosity Messager::get_verbosity() const { return verbosity_; }
void Messager::set_separator(const std::string& separator) { separator_ = separator; }
void Messager::set_time_format(const std::string& time_format) { time_format_ = time_format; }
std::string Messager::get_separator() const { return separator_; }
std::string Messager::get_time_format() const { return time_format_; }

errcode::errcode_t Messager::message(const std::string& text)
{
    return write_counted(statistics_->num_of_messages, Verbosity::info, "MESSAGE", text);
}

errcode::errcode_t Messager::warning(const std::string& text)
{
    return write_counted(statistics_->num_of_warnings, Verbosity::warning, "WARNING", text);
}

errcode::errcode_t Messager::error(const std::string& text)
{
    return write_counted(statistics_->num_of_errors, Verbosity::error, "ERROR", text);
}

errcode::errcode_t Messager::fatal_error(const std::string& text)
{
    // Passes at the same verbosity as error() but has a counter of its own, so get_errors_num()
    // leaves fatal errors out.
    return write_counted(statistics_->num_of_fatal_errors, Verbosity::error, "FATAL_ERROR", text);
}

// Counted with the messages: the statistics keep the four counters they always had.
errcode::errcode_t Messager::debug(const std::string& text)
{
    return write_counted(statistics_->num_of_messages, Verbosity::debug, "DEBUG", text);
}

errcode::errcode_t Messager::comment(const std::string& text) { return raw_write(text); }

void Messager::reset() { statistics_->reset(); }
std::size_t Messager::get_messages_num() const { return statistics_->num_of_messages; }
std::size_t Messager::get_warnings_num() const { return statistics_->num_of_warnings; }
std::size_t Messager::get_errors_num() const { return statistics_->num_of_errors; }
std::size_t Messager::get_fatal_errors_num() const { return statistics_->num_of_fatal_errors; }

// The counter is atomic because GlobalMessager::write() shares its lock, so several threads may be
// here at once.
errcode::errcode_t Messager::write_counted(std::atomic<std::size_t>& counter, Verbosity least,
                                           const char* level, const std::string& text)
{
    if (verbosity_.load() < least)
        return errcode::debug_level_not_enough;
    // Counted before writing, so a line counts even when the sink fails.
    ++counter;
    return raw_write(Timestamp::do_timestamp(time_format_) + separator_ + level + separator_ +
                     text);
}

} // namespace chip_tools
