#pragma once

#include <chip_tools/basic/Device.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace chip_tools::inet {

// A network instrument over one TCP connection: command texts out, reply texts in. It knows
// no command language; drivers build theirs on write_data and read_data.
//
// Nothing here waits for ever: the connect, every send and every receive are bounded by the
// Timeout of the instrument's element (milliseconds, 1 to 600000; a value outside that, or a
// Port that is no port number, refuses the configuration). The device is Lockable, and a driver
// holds it (std::lock_guard) across a command and its reply, so two threads never take each other's
// replies.
class InetDevice : public Device {
public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{5000};

    explicit InetDevice(const std::string& name);
    // Closes a socket still held: the connection belongs to the device.
    ~InetDevice() override;

    void lock();
    void unlock();
    bool try_lock();

    // Sends the text and its terminating zero byte, all of it or a failure. actually_send, if
    // given, gets the number of bytes that went out.
    errcode::errcode_t write_data(const std::string& data, std::size_t* actually_send);
    // Appends one received chunk (at most 1024 bytes) to data.
    errcode::errcode_t read_data(std::string& data);
    // Drops whatever has arrived and not been read, without waiting: the late reply of a query
    // that timed out must not answer the next one. Logs a warning with the count; returns it.
    std::size_t discard_unread();
    // Whether a connection is open: connect succeeded and nothing closed it since.
    bool has_connection();

private:
    errcode::errcode_t raw_connect() override;
    errcode::errcode_t raw_disconnect() override;
    errcode::errcode_t raw_reset() override;
    // Reads Timeout, Address, then Port (only with an Address).
    errcode::errcode_t device_initialize(const boost::property_tree::ptree& node) override;

    // why: the cause, for connect_problem().
    errcode::errcode_t fail_connect(const std::string& why);
    void close_socket();

    static constexpr int NO_SOCKET = -1;
    static constexpr std::size_t CHUNK_SIZE = 1024;

    std::recursive_mutex mutex_;
    std::string ip_address_ = "127.0.0.1";
    std::uint16_t port_ = 3128;
    int socket_ = NO_SOCKET;
    std::chrono::milliseconds timeout_ = DEFAULT_TIMEOUT;
};

} // namespace chip_tools::inet
