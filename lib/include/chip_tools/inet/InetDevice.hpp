#pragma once

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/basic/Device.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace chip_tools::inet {

// A network instrument over one TCP connection: command texts out, reply texts in. It knows
// no command language; drivers build theirs on write_data, read_data and query.
//
// Nothing here waits for ever: the connect, every send and every reply are bounded by the
// Timeout of the instrument's element (milliseconds, 1 to 600000; a value outside that, or a
// Port that is no port number, refuses the configuration). The device is Lockable, and a driver
// holds it (std::lock_guard) across a command and its reply, so two threads never take each other's
// replies.
//
// An exchange that gave up (its Timeout ran out, or it was interrupted) leaves a connection on
// which the reply may still come: the link is reopened before its next command, so that reply
// dies with the old connection instead of answering a later question.
//
// A link that a connect opened stays wanted until a disconnect: lost in any way (the
// instrument closed it or reset it, an exchange gave up, an attempt to reopen it failed), it is
// reopened by the next exchange, one attempt at most per exchange, bounded by the Timeout and
// followed by the instrument's handshake. After an attempt, the next waits FIRST_RETRY_DELAY,
// twice that after the next, up to MAX_RETRY_DELAY, until an exchange goes through: an exchange
// in between fails at once, so a loop of calls does not hammer an address that is gone.
//
// Every failure is logged and noted as the calling thread's problem (thread_problem), naming the
// address: what the instrument did, or for how long it was waited for.
class InetDevice : public Device {
public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{5000};
    static constexpr std::chrono::milliseconds FIRST_RETRY_DELAY{250};
    static constexpr std::chrono::milliseconds MAX_RETRY_DELAY{2000};

    explicit InetDevice(const std::string& name);
    // Closes a socket still held: the connection belongs to the device.
    ~InetDevice() override;

    void lock();
    void unlock();
    bool try_lock();

    // Sends the text and its terminating zero byte, all of it or a failure. actually_send, if
    // given, gets the number of bytes that went out.
    errcode::errcode_t write_data(const std::string& data, std::size_t* actually_send);
    // Appends one received chunk (at most 1024 bytes) to data: what the last query left after
    // its line, if it left anything, else what comes.
    errcode::errcode_t read_data(std::string& data);
    // Sends command, then appends its reply to reply: one line, up to and with its line feed.
    // A reply with no line feed in its first max_size bytes fails the query (device_io_failed)
    // and spends the connection: the rest of it is still coming. Whatever came after the line
    // feed answers nothing and is left for discard_unread. The Timeout bounds the whole query,
    // however the reply trickles in. Drops what arrived unasked before the command first.
    errcode::errcode_t query(const std::string& command, std::string& reply, std::size_t max_size);
    // Drops whatever has arrived and not been read, without waiting: a reply nobody asked for
    // must not answer the next query. Logs a warning with the count; returns it.
    std::size_t discard_unread();
    // Whether a connection is open: connect succeeded and nothing closed it since, neither this
    // side nor the peer (as far as a read has seen). Never waits for a query under way.
    bool has_connection();

    // From any thread: the exchange under way ends at once, and every later one fails at once
    // without sending, each as device_io_failed logged "interrupted", until resume().
    void interrupt();
    void resume();
    // ADDRESS:PORT, as configured.
    std::string peer() const;

protected:
    // Interrupts a query under way rather than waiting for it to give up.
    errcode::errcode_t raw_disconnect() override;
    // Reads Timeout, Address, then Port (only with an Address).
    errcode::errcode_t device_initialize(const boost::property_tree::ptree& node) override;
    // The instrument's first exchange on a new connection, made by connect with the device
    // held; its waits also end when the connect is given up. Empty when it went through, else
    // why the connect fails. None by default.
    virtual std::string handshake();
    std::chrono::milliseconds timeout() const;
    // The reply of the last query was none the instrument sends: it may be out of step with
    // its questions, so the connection is reopened before the next command. Hold the device
    // from the query to this call.
    void reject_reply();

private:
    errcode::errcode_t raw_connect() override;
    errcode::errcode_t raw_reset() override;

    // A new connection, given up on when cancel or closing_ is thrown: empty once connected,
    // else why there is none.
    std::string open_socket(const Cancellation& cancel);
    // open_socket, then the handshake, whose waits also end at cancel.
    std::string open_link(const Cancellation& cancel);
    // why: the cause, for connect_problem().
    errcode::errcode_t fail_connect(const std::string& why);
    void close_socket();
    // Before an exchange: a link that is to be reopened, or that the peer closed, is reopened
    // if it is wanted and the back-off allows.
    errcode::errcode_t prepare_exchange();
    errcode::errcode_t reopen();
    // Without waiting, whether the peer has closed or reset the connection.
    bool peer_closed() const;
    // An exchange went through: the link is sound, and the next loss is retried at once.
    void exchange_done();
    errcode::errcode_t send_all(const std::string& data,
                                std::chrono::steady_clock::time_point deadline,
                                std::size_t* actually_send);
    errcode::errcode_t receive(std::string& data, std::chrono::steady_clock::time_point deadline);
    // interrupt() or a disconnect holds every exchange off.
    bool interrupted() const;
    // Logs why and notes it as the thread's problem; device_io_failed.
    errcode::errcode_t fail(const std::string& why);
    // fail, for the link's own failure; spent: the connection is to be reopened before the
    // next command.
    errcode::errcode_t fail_exchange(const std::string& why, bool spent);
    std::string interrupted_text() const;
    std::string waited_text() const;
    // why: the reason given when the connection is reopened.
    void spend(const char* why);
    errcode::errcode_t fail_long_reply(std::size_t max_size);

    static constexpr int NO_SOCKET = -1;
    static constexpr std::size_t CHUNK_SIZE = 1024;

    std::recursive_mutex mutex_;
    std::string ip_address_ = "127.0.0.1";
    std::uint16_t port_ = 3128;
    // Written under mutex_; has_connection reads it without.
    std::atomic<int> socket_{NO_SOCKET};
    std::chrono::milliseconds timeout_ = DEFAULT_TIMEOUT;
    // Why the connection is to be reopened before the next command (a reply may still be on
    // its way); null while it is sound.
    const char* spent_because_ = nullptr;
    // What arrived after the line of the last query's reply.
    std::string unread_;
    // A connect opened the link and no disconnect has closed it since.
    bool keep_open_ = false;
    // The back-off between attempts to reopen the link, and the link's latest failure, which
    // an exchange that the back-off fails at once reports.
    std::chrono::milliseconds retry_delay_ = FIRST_RETRY_DELAY;
    std::chrono::steady_clock::time_point next_retry_{};
    std::string last_failure_;

    // Thrown by interrupt(), and by raw_disconnect for as long as it waits for the device.
    // Throwing and lifting each go under stop_mutex_, so a descriptor is readable exactly while
    // its flag is set and a wait never spins on a stale wake-up.
    std::mutex stop_mutex_;
    Cancellation interrupt_;
    Cancellation closing_;
    int closers_ = 0;
    // The connect under way, for the waits of its handshake; never() otherwise.
    const Cancellation* connecting_ = &Cancellation::never();
};

} // namespace chip_tools::inet
