#pragma once

#include <chip_tools/scpi/Call.hpp>
#include <chip_tools/scpi/HeaderPattern.hpp>
#include <chip_tools/scpi/Status.hpp>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace chip_tools::scpi {

// How many parameters a command takes; outside the bounds it is not called, and the client
// gets -109 "Missing parameter" or -108 "Parameter not allowed".
struct Arity {
    std::size_t least;
    std::size_t most;
};

constexpr Arity NO_PARAMETER{0, 0};
constexpr Arity ONE_PARAMETER{1, 1};
constexpr Arity ONE_OR_MORE{1, std::numeric_limits<std::size_t>::max()};

// An instrument's commands and what each does. Headers are matched without case, in long or
// short form, with or without a leading colon and the optional nodes. Every command of a line
// is taken from the root: "FREQ 1 MHz;POW -10" sets both, and "MEAS:VOLT?;CURR?" does not
// mean MEAS:CURR? as the standard's relative paths would have it.
//
// Built once, then only read: execute() may run for several clients at once, each with its
// own Status; the handlers guard what they share.
class CommandTree {
public:
    using Handler = std::function<void(Call&)>;

    // pattern as HeaderPattern reads it. A malformed pattern is a fault of the program that
    // wrote it: std::invalid_argument.
    void add(std::string_view pattern, Arity arity, Handler handler);

    // Runs the commands of one line in order. Each failure goes into the client's error
    // queue (-113 for a header naming no command, -114 for one that would but for its numeric
    // suffix) and the rest of the line still runs. The answers of the queries, joined by ';'
    // and ended by a line feed, or nothing when no query answered: an unknown or failed query
    // queues its error and answers nothing.
    std::string execute(std::string_view line, Status& status) const;
    // One command of a line (one of split_units()), its answer added to replies, after a ';'
    // when there are some already; errors as execute() queues them.
    void run(std::string_view unit, Status& status, std::string& replies) const;

private:
    struct Command {
        HeaderPattern pattern;
        Arity arity;
        Handler handler;
    };

    // The command the header names; none, with the error that says why, when there is none.
    const Command* find(const std::vector<std::string_view>& nodes, bool query,
                        Error& unknown) const;

    std::vector<Command> commands_;
};

} // namespace chip_tools::scpi
