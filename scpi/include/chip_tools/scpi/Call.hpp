#pragma once

#include <chip_tools/scpi/Error.hpp>
#include <chip_tools/scpi/Status.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace chip_tools::scpi {

// One command as its handler sees it: the parameters, the client's status, and where the
// reply of a query goes. A handler that finds something wrong calls fail() and changes nothing.
class Call {
public:
    Call(const std::vector<std::string_view>& parameters, Status& status);

    const std::vector<std::string_view>& parameters() const;
    std::string_view parameter(std::size_t index) const;
    Status& status();

    void reply(std::string text);
    // Queues code in the client's error queue; a reply given too is dropped.
    // detail: what the instrument adds to the standard text (see error_entry).
    void fail(Error code, const std::string& detail = {});

    // fail(problem) unless problem is none; whether it failed.
    bool fail_if(Error problem);
    bool failed() const;
    // The reply, empty when the command gave none (or failed).
    std::string take_reply();

private:
    const std::vector<std::string_view>& parameters_;
    Status& status_;
    std::string reply_;
    bool failed_ = false;
};

} // namespace chip_tools::scpi
