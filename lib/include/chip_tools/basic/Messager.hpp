#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace chip_tools {

// Formats the current local time on its own, with a strftime pattern to which "%3N" adds the
// milliseconds of the second, as GNU date writes them.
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
    // The default with the milliseconds: lines of one second still tell their order and spacing.
    inline static const std::string MILLISECONDS_FORMAT = "%Y/%m/%d %H:%M:%S.%3N";

    // How much a log writes: each setting writes its own lines and those above it in the list
    // (error: ERROR and FATAL_ERROR; warning adds WARNING; info adds MESSAGE; debug adds DEBUG).
    enum class Verbosity { error, warning, info, debug };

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

    // Lines below the verbosity are neither written nor counted: their call returns
    // debug_level_not_enough. Default: info, every line but the debug ones.
    void set_verbosity(Verbosity verbosity);
    Verbosity get_verbosity() const;

    void set_separator(const std::string& separator);
    void set_time_format(const std::string& time_format);
    std::string get_separator() const;
    std::string get_time_format() const;

    errcode::errcode_t message(const std::string& text);
    errcode::errcode_t warning(const std::string& text);
    errcode::errcode_t error(const std::string& text);
    errcode::errcode_t fatal_error(const std::string& text);
    // The detail of an exchange (what went on the wire), written at the debug verbosity only.
    errcode::errcode_t debug(const std::string& text);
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

    errcode::errcode_t write_counted(std::atomic<std::size_t>& counter, Verbosity least,
                                     const char* level, const std::string& text);

    std::string separator_;
    std::string time_format_;
    std::unique_ptr<Statistics> statistics_;
    // Atomic: set by the program while the bench's threads may already log.
    std::atomic<Verbosity> verbosity_{Verbosity::info};
};

} // namespace chip_tools
