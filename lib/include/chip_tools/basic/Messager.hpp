#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace chip_tools {

// Formats the current local time on its own, with a strftime pattern.
class Timestamp {
public:
    // A stamp longer than 63 characters does not fit and comes back empty.
    static std::string do_timestamp(const std::string& format);
};

// The log sink of the agent tree: turns a text into a stamped, counted line and hands it to
// raw_write, which a concrete log (console, file, window) implements.
class Messager {
public:
    inline static const std::string DEFAULT_FORMAT = "%Y/%m/%d %H:%M:%S";
    inline static const std::string DEFAULT_SEPARATOR = ":";

    // Atomic: the GUI, the polling thread and the script runner log at the same time.
    struct Statistics {
        std::atomic<std::size_t> num_of_messages;
        std::atomic<std::size_t> num_of_warnings;
        std::atomic<std::size_t> num_of_errors;
        std::atomic<std::size_t> num_of_fatal_errors;

        Statistics();
        void reset();
    };

    explicit Messager(const std::string& separator = DEFAULT_SEPARATOR,
                      const std::string& time_format = DEFAULT_FORMAT);
    // Withdraws itself from being the global log, so agents that outlive it find no log.
    virtual ~Messager();

    Messager(const Messager&) = delete;
    Messager& operator=(const Messager&) = delete;

    void set_separator(const std::string& separator);
    void set_time_format(const std::string& time_format);
    std::string get_separator() const;
    std::string get_time_format() const;

    errcode::errcode_t message(const std::string& text);
    errcode::errcode_t warning(const std::string& text);
    errcode::errcode_t error(const std::string& text);
    errcode::errcode_t fatal_error(const std::string& text);
    // Passes the text through as it is: no stamp, no level, not counted.
    errcode::errcode_t comment(const std::string& text);

    void reset();
    std::size_t get_messages_num() const;
    std::size_t get_warnings_num() const;
    std::size_t get_errors_num() const;
    std::size_t get_fatal_errors_num() const;

private:
    // Receives each finished line without a terminator; its result is the caller's result.
    virtual errcode::errcode_t raw_write(const std::string& line) = 0;

    errcode::errcode_t write_counted(std::atomic<std::size_t>& counter, const char* level,
                                     const std::string& text);

    std::string separator_;
    std::string time_format_;
    std::unique_ptr<Statistics> statistics_;
};

} // namespace chip_tools
