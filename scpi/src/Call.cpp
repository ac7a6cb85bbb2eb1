#include <chip_tools/scpi/Call.hpp>

#include <utility>

namespace chip_tools::scpi {

Call::Call(const std::vector<std::string_view>& parameters, Status& status)
    : parameters_(parameters), status_(status)
{
}

const std::vector<std::string_view>& Call::parameters() const { return parameters_; }

std::string_view Call::parameter(std::size_t index) const { return parameters_.at(index); }

Status& Call::status() { return status_; }

void Call::reply(std::string text) { reply_ = std::move(text); }

void Call::fail(Error code, const std::string& detail)
{
    failed_ = true;
    status_.queue(code, detail);
}

bool Call::fail_if(Error problem)
{
    if (problem != Error::none)
        fail(problem);
    return problem != Error::none;
}

bool Call::failed() const { return failed_; }

std::string Call::take_reply() { return failed_ ? std::string() : std::move(reply_); }

} // namespace chip_tools::scpi
