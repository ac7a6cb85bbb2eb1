#pragma once

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/Connection.hpp>
#include <chip_tools/scpi/Status.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chip_tools::scpi {

// One client of an instrument made of a command tree: its own status, its lines run one
// command at a time, the answers of a line's queries sent together when it ends, as
// CommandTree::execute() joins them.
class CommandConnection : public Connection {
public:
    explicit CommandConnection(const CommandTree& tree);

    Status& status();
    // The line being run, for a log of the errors it queues.
    const std::string& line() const;

    void start_line(std::string line) override;
    bool calls_left() const override;
    void run_call(ReplyChannel& channel) override;
    // Queues -100, naming the bound.
    void overlong(const std::string& start) override;

private:
    const CommandTree& tree_;
    Status status_;
    std::string line_;
    std::vector<std::string_view> units_;
    std::size_t next_ = 0;
    std::string replies_;
};

} // namespace chip_tools::scpi
