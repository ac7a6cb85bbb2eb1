#include <chip_tools/measurements/ScpiLink.hpp>

#include <chip_tools/basic/ThreadProblem.hpp>

#include <cctype>
#include <cstdlib>

namespace chip_tools::measurements {

using errcode::errcode_t;

namespace {

// A reply to *IDN? or SYST:ERR? is one short line; anything longer is not one of them.
constexpr std::size_t MAX_REPLY_SIZE = 4096;

// The reply without its line end and surrounding white space.
std::string trimmed(const std::string& reply)
{
    const auto first = reply.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return reply.substr(first, reply.find_last_not_of(" \t\r\n") - first + 1);
}

// The code leading an error queue entry ("-222,..." or "+0,..."); false when it has none.
bool error_code(const std::string& entry, long& code)
{
    if (entry.empty() ||
        !(std::isdigit(static_cast<unsigned char>(entry[0])) || entry[0] == '-' || entry[0] == '+'))
        return false;
    char* end = nullptr;
    code = std::strtol(entry.c_str(), &end, 10);
    return end != entry.c_str() && (*end == '\0' || *end == ',');
}

} // namespace

ScpiLink::ScpiLink(const std::string& name, const std::string& kind) : InetDevice(name), kind_(kind)
{
}

bool ScpiLink::checks_errors() const { return check_errors_; }

bool ScpiLink::refused_last() const { return refused_last_; }

std::string ScpiLink::identity() const
{
    std::lock_guard<std::mutex> hold(identity_mutex_);
    return identity_;
}

void ScpiLink::set_identity(const std::string& identity)
{
    std::lock_guard<std::mutex> hold(identity_mutex_);
    identity_ = identity;
}

errcode_t ScpiLink::device_initialize(const boost::property_tree::ptree& node)
{
    // Another configuration may name another instrument.
    set_identity({});
    check_errors_ = false;
    if (const auto text = node.get_optional<std::string>("<xmlattr>.CheckErrors")) {
        if (*text != "0" && *text != "1")
            return refuse_configuration("CheckErrors \"" + *text + "\" is neither 0 nor 1");
        check_errors_ = *text == "1";
    }
    return InetDevice::device_initialize(node);
}

std::string ScpiLink::handshake()
{
    set_identity({});
    if (!check_errors_)
        return {};
    std::string reply;
    if (query("*IDN?\n", reply, MAX_REPLY_SIZE) != errcode::success) {
        if (connect_cancellation().cancelled())
            return "connecting to " + peer() + " was given up";
        if (!has_connection())
            return peer() + " closed the connection before answering *IDN?";
        return peer() + " did not answer *IDN? within " + std::to_string(timeout().count()) + " ms";
    }
    set_identity(trimmed(reply));
    message("identity: " + identity());
    // Errors queued before this connection are no answer to any command of ours.
    if (write_data("*CLS\n", nullptr) != errcode::success)
        return peer() + " did not take *CLS";
    return {};
}

errcode_t ScpiLink::raw_disconnect()
{
    set_identity({});
    return InetDevice::raw_disconnect();
}

errcode_t ScpiLink::failed(const std::string& command, errcode_t code)
{
    thread_problem::note(kind_ + ": " + command + ": " + thread_problem::last());
    return code;
}

errcode_t ScpiLink::refuse(const std::string& command, const std::string& why, errcode_t code)
{
    const std::string text = kind_ + " refused " + command + ": " + why;
    error(text);
    thread_problem::note(text);
    return code;
}

errcode_t ScpiLink::fail_reply(const std::string& command, const std::string& why)
{
    error(command + ": " + why);
    thread_problem::note(kind_ + ": " + command + ": " + why);
    return errcode::incorrect_data_value;
}

errcode_t ScpiLink::command(const std::string& text)
{
    // Held from the command to the last error read: another thread's command in between
    // would have its errors taken for this one's.
    std::lock_guard<InetDevice> hold(*this);
    refused_last_ = false;
    if (const errcode_t code = write_data(text + "\n", nullptr))
        return failed(text, code);
    if (!check_errors_ || !is_used())
        return errcode::success;
    std::string errors;
    if (const errcode_t code = read_error_queue(errors)) {
        error(kind_ + " gave no answer to SYST:ERR? after " + text);
        return failed(text + ", then SYST:ERR?", code);
    }
    if (errors.empty())
        return errcode::success;
    refused_last_ = true;
    return refuse(text, errors, errcode::device_io_failed);
}

errcode_t ScpiLink::read_error_queue(std::string& errors)
{
    for (std::size_t read = 0; read < MAX_ERROR_READS; ++read) {
        std::string reply;
        if (const errcode_t code = query("SYST:ERR?\n", reply, MAX_REPLY_SIZE))
            return code;
        const std::string entry = trimmed(reply);
        long code = 0;
        if (error_code(entry, code) && code == 0)
            return errcode::success;
        errors += (errors.empty() ? "" : "; ") + entry;
    }
    errors += "; the error queue was not empty after " + std::to_string(MAX_ERROR_READS) + " reads";
    return errcode::success;
}

} // namespace chip_tools::measurements
