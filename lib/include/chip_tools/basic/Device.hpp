#pragma once

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/basic/Composite.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace chip_tools {

// A piece of bench equipment in the agent tree. The public operations fix the order of the
// walk, the logging and the connection flag; concrete devices implement only the raw_* hooks.
// A device configured as unused is inert, and so is everything below it.
class Device : public Composite {
public:
    explicit Device(const std::string& name);
    // Does not disconnect: a device holding a link releases it itself.
    ~Device() override;

    // The devices below first, then this one.
    errcode::errcode_t connect();
    // connect(), given up once another thread throws cancel, before or during the call: the
    // waits inside watch it, so the connect then ends soon with couldnt_connect and whatever
    // it had connected is disconnected again.
    errcode::errcode_t connect(const Cancellation& cancel);
    // This device first, then the devices below.
    errcode::errcode_t disconnect();
    // This device only; a device whose reset includes its children calls them from raw_reset.
    errcode::errcode_t reset();

    bool check_connection();
    bool is_used();
    // Why the last connect of this device or of one below failed, naming the device (the
    // libusb error of the board, the address of an instrument); empty when it went through or
    // the failing device gave no reason. Only one device fails a connect: the walk stops there.
    std::string connect_problem() const;
    // The Info text, or the full name when the configuration gave none.
    std::string get_info() const;

protected:
    // For raw_connect: what gives the connect under way up, never thrown outside connect().
    const Cancellation& connect_cancellation() const;
    // For raw_connect, as it fails: why, for connect_problem(). The log has it already.
    void note_connect_problem(const std::string& why);

private:
    // Reads IsUsed and Info, then the device's own settings through device_initialize.
    errcode::errcode_t raw_initialize(const boost::property_tree::ptree& node) final;
    virtual errcode::errcode_t raw_connect() = 0;
    virtual errcode::errcode_t raw_disconnect() = 0;
    virtual errcode::errcode_t raw_reset() = 0;
    virtual bool raw_check_connection();
    virtual errcode::errcode_t device_initialize(const boost::property_tree::ptree& node) = 0;

    template <typename Operation> errcode::errcode_t for_each_device_below(Operation operation);
    errcode::errcode_t connect_tree(const Cancellation& cancel);
    void forget_connect_problems();

    std::string info_;
    std::string connect_problem_;
    bool is_used_ = false;
    bool is_connected_ = false;
    // Set on the connecting thread for the time of its connect, read there only.
    const Cancellation* cancel_ = nullptr;
};

} // namespace chip_tools
