#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/inet/InetDevice.hpp>

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <mutex>
#include <string>

namespace chip_tools::measurements {

// A TCP instrument that speaks SCPI. By default it only sends the drivers' commands. With
// CheckErrors="1" on its element it also listens to the instrument: each connect asks *IDN?
// (an instrument that does not answer within the Timeout fails the connect) and clears the
// instrument's status with *CLS; after each setting command the error queue is read until it
// is empty, so a command the instrument refused fails with the instrument's own words.
//
// A failed call notes its reason as the calling thread's problem, naming the instrument and
// the command: "generator refused :POW:AMPL 25 dBm: -222,\"Data out of range\"", or
// "multimeter: MEAS:CURR:DC?: no reply from 127.0.0.1:5026 within 5000 ms".
class ScpiLink : public inet::InetDevice {
public:
    // The most error queue entries read after one command: a queue that does not empty by
    // then fails the command all the same.
    static constexpr std::size_t MAX_ERROR_READS = 20;

    // kind names the instrument in the log: "generator refused ...".
    ScpiLink(const std::string& name, const std::string& kind);

    // Sends one setting command (without its line feed). With CheckErrors, an error the
    // instrument queued for it fails the call as device_io_failed, logged and noted as
    // `<kind> refused <command>: <the errors>`.
    errcode::errcode_t command(const std::string& text);
    // Whether the last command failed because the instrument refused it: the link itself
    // is sound. Read it with the link held since the command.
    bool refused_last() const;
    bool checks_errors() const;
    // What *IDN? answered at the connect, without its line end; empty without CheckErrors,
    // and from a disconnect to the next connect.
    std::string identity() const;

protected:
    // For the drivers: the link failed command, and said why; that is noted again with the
    // instrument's kind and the command before it. Returns code.
    errcode::errcode_t failed(const std::string& command, errcode::errcode_t code);
    // For the drivers: the instrument, or the driver before sending, refused command for why;
    // logged and noted as `<kind> refused <command>: <why>`. Returns code.
    errcode::errcode_t refuse(const std::string& command, const std::string& why,
                              errcode::errcode_t code);
    // For the drivers: the reply to command is none to take, for why; logged as
    // `<command>: <why>`, noted with the kind before it. incorrect_data_value.
    errcode::errcode_t fail_reply(const std::string& command, const std::string& why);

    errcode::errcode_t device_initialize(const boost::property_tree::ptree& node) override;
    errcode::errcode_t raw_disconnect() override;
    std::string handshake() override;

private:
    // The errors the instrument queued since the last read, each as it answered; empty when
    // there were none. Fails when a read fails.
    errcode::errcode_t read_error_queue(std::string& errors);
    void set_identity(const std::string& identity);

    std::string kind_;
    bool check_errors_ = false;
    bool refused_last_ = false;
    // identity() is asked from any thread, without waiting for an exchange under way.
    mutable std::mutex identity_mutex_;
    std::string identity_;
};

} // namespace chip_tools::measurements
