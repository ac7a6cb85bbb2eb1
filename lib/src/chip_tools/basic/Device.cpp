/*
 * Takes a tree of devices through connect, disconnect and reset, with the work on the device
 * itself left to the raw_ methods. connect() forgets old reasons, then connects the devices below
 * before their parent, while disconnect() starts at the parent; reset() touches one device alone.
 * In both walks a device not in use reports success and its whole branch is skipped.
 */
#include <chip_tools/basic/Device.hpp>

#include <functional>

namespace chip_tools {

using errcode::errcode_t;

Device::Device(const std::string& name) : Composite(name) {}

Device::~Device() = default;

errcode_t Device::raw_initialize(const boost::property_tree::ptree& node)
{
    // A missing or unreadable IsUsed means not in use. Both fields are set before
    // device_initialize(), which may ask is_used().
    is_used_ = node.get_optional<bool>("<xmlattr>.IsUsed").value_or(false);
    info_ = node.get_optional<std::string>("<xmlattr>.Info").value_or(get_full_name());
    return device_initialize(node);
}

// Visits direct children only, as going deeper is up to operation, and stops at the first code
// that is not success.
template <typename Operation> errcode_t Device::for_each_device_below(Operation operation)
{
    // Agents that are not devices take no part in the lifecycle.
    for (Composite* instance : *this)
        if (auto* device = dynamic_cast<Device*>(instance))
            if (const errcode_t code = std::invoke(operation, *device))
                return code;
    return errcode::success;
}

errcode_t Device::connect() { return connect(Cancellation::never()); }

errcode_t Device::connect(const Cancellation& cancel)
{
    // A device the walk does not reach this time must not keep an earlier connect's reason.
    forget_connect_problems();
    const errcode_t code = connect_tree(cancel);
    // Devices connected before the cancel are taken down again; the caller still gets the code of
    // the failed connect, not that of disconnect().
    if (code != errcode::success && cancel.cancelled()) {
        message("Connect cancelled");
        disconnect();
    }
    return code;
}

errcode_t Device::connect_tree(const Cancellation& cancel)
{
    if (!is_used_)
        return errcode::success;
    if (const errcode_t code = for_each_device_below(
            [&cancel](Device& device) { return device.connect_tree(cancel); }))
        return code;
    // A device that does not wait may still take long; none starts once the connect is given up.
    errcode_t code = errcode::couldnt_connect;
    if (!cancel.cancelled()) {
        // Lent for raw_connect() alone, which can read it through connect_cancellation(); cleared
        // afterwards, as the caller's object may not outlive connect().
        cancel_ = &cancel;
        code = raw_connect();
        cancel_ = nullptr;
    }
    if (code != errcode::success)
        fatal_error("Connect failed");
    return code;
}

void Device::forget_connect_problems()
{
    connect_problem_.clear();
    for_each_device_below([](Device& device) {
        device.forget_connect_problems();
        return errcode::success;
    });
}

void Device::note_connect_problem(const std::string& why)
{
    connect_problem_ = get_full_name() + ": " + why;
}

std::string Device::connect_problem() const
{
    // The device's own reason goes first, then the branches below are searched in order.
    if (!connect_problem_.empty())
        return connect_problem_;
    for (const Composite* instance : *this)
        if (const auto* device = dynamic_cast<const Device*>(instance)) {
            std::string problem = device->connect_problem();
            if (!problem.empty())
                return problem;
        }
    return {};
}

const Cancellation& Device::connect_cancellation() const
{
    return cancel_ ? *cancel_ : Cancellation::never();
}

errcode_t Device::disconnect()
{
    if (!is_used_)
        return errcode::success;
    const errcode_t code = raw_disconnect();
    // A failed disconnect counts as still connected, and the devices below are then left as they
    // are.
    is_connected_ = code != errcode::success;
    if (code != errcode::success) {
        fatal_error("Disconnect failed");
        return code;
    }
    message("Disconnected successfully");
    return for_each_device_below(&Device::disconnect);
}

errcode_t Device::reset()
{
    if (!is_used_)
        return errcode::success;
    const errcode_t code = raw_reset();
    is_connected_ = code == errcode::success;
    if (code != errcode::success)
        fatal_error("Reset failed");
    else
        message("Reset successfully");
    return code;
}

bool Device::check_connection() { return raw_check_connection(); }
bool Device::is_used() { return is_used_; }
std::string Device::get_info() const { return info_; }
bool Device::raw_check_connection() { return is_connected_; }

} // namespace chip_tools
