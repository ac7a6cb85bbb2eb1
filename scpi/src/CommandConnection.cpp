#include <chip_tools/scpi/CommandConnection.hpp>
#include <chip_tools/scpi/LineFramer.hpp>
#include <chip_tools/scpi/ProgramMessage.hpp>

#include <utility>

namespace chip_tools::scpi {

CommandConnection::CommandConnection(const CommandTree& tree) : tree_(tree) {}

Status& CommandConnection::status() { return status_; }

const std::string& CommandConnection::line() const { return line_; }

void CommandConnection::start_line(std::string line)
{
    line_ = std::move(line);
    units_ = split_units(line_);
    next_ = 0;
    replies_.clear();
}

bool CommandConnection::calls_left() const { return next_ < units_.size(); }

void CommandConnection::run_call(ReplyChannel& channel)
{
    tree_.run(units_[next_++], status_, replies_);
    if (!calls_left() && !replies_.empty()) {
        replies_.push_back('\n');
        channel.send(replies_);
    }
}

void CommandConnection::overlong(const std::string& start)
{
    line_ = start;
    status_.queue(Error::command,
                  "line longer than " + std::to_string(LineFramer::MAX_LINE_BYTES) + " bytes");
}

} // namespace chip_tools::scpi
