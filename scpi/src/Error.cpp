#include <chip_tools/scpi/Error.hpp>

namespace chip_tools::scpi {

const char* error_message(Error code)
{
    switch (code) {
    case Error::none:
        return "No error";
    case Error::command:
        return "Command error";
    case Error::syntax:
        return "Syntax error";
    case Error::data_type:
        return "Data type error";
    case Error::parameter_not_allowed:
        return "Parameter not allowed";
    case Error::missing_parameter:
        return "Missing parameter";
    case Error::undefined_header:
        return "Undefined header";
    case Error::header_suffix_out_of_range:
        return "Header suffix out of range";
    case Error::invalid_suffix:
        return "Invalid suffix";
    case Error::settings_conflict:
        return "Settings conflict";
    case Error::data_out_of_range:
        return "Data out of range";
    case Error::illegal_parameter_value:
        return "Illegal parameter value";
    case Error::data_stale:
        return "Data corrupt or stale";
    case Error::hardware:
        return "Hardware error";
    case Error::hardware_missing:
        return "Hardware missing";
    case Error::queue_overflow:
        return "Queue overflow";
    }
    return "Command error";
}

std::string error_entry(Error code, const std::string& detail)
{
    std::string text = std::to_string(static_cast<int>(code)) + ",\"" + error_message(code);
    if (!detail.empty())
        text += ';';
    for (const char c : detail)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

} // namespace chip_tools::scpi
