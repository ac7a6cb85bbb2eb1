#pragma once

#include <korvan/UsbBackend.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

// usbfs for the simulated board, on the device node of each of its enumerations: every ioctl
// libusb makes is answered by the corresponding call of the simulated board, on a handle of the
// board's own for every open file of a node. Transfers travel as URBs: a submitted URB is carried
// out on the board at once and waits to be reaped; one the board does not answer (a timeout) stays
// in flight until libusb discards it, as on a real bus. The ioctls arrive on umockdev's worker
// thread; everything here is thread-safe.
class UsbfsHandler {
public:
    // departed is called, on the worker thread, when a transfer made the board leave the bus.
    UsbfsHandler(std::shared_ptr<korvan::sim::SimulatedBoard> board,
                 std::function<void()> departed);
    ~UsbfsHandler();

    UsbfsHandler(const UsbfsHandler&) = delete;
    UsbfsHandler& operator=(const UsbfsHandler&) = delete;

    UMockdevIoctlBase* ioctl_base() const { return base_; }
    // Closes the board's handle of every file closed since the last look: umockdev tells of no
    // close, so the owner polls.
    void close_vanished();
    // Requests answered with ENOTTY because nothing here knows them.
    std::vector<unsigned long> unknown_requests() const;

private:
    struct Urb {
        UMockdevIoctlData* urb = nullptr;    // the caller's usbdevfs_urb, resolved
        UMockdevIoctlData* buffer = nullptr; // its buffer, resolved
        // What the caller finds in the URB once it reaps it: status 0 or a negative errno.
        int status = 0;
        int actual_length = 0;
    };
    struct Client {
        UMockdevIoctlClient* client = nullptr;
        korvan::fx2::UsbHandle* handle = nullptr; // null: the board was not there to open
        std::deque<Urb> in_flight;                // submitted, not answered by the board
        std::deque<Urb> reapable; // answered or discarded, in the order the caller gets them
    };

    // GLib signal handlers: self is the handler, the result a gboolean.
    static void on_connected(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
    static int on_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);

    Client& client_for(UMockdevIoctlClient* client);
    void close_vanished_locked();
    // handle and submit return whether the board left the bus on the way.
    bool handle(Client& client, UMockdevIoctlClient* caller);
    void answer_setup_request(Client& client, UMockdevIoctlClient* caller, unsigned long request);
    bool submit(Client& client, UMockdevIoctlClient* caller);
    // Carry the URB out on the board, set what the caller will reap, and return the board's
    // libusb result.
    int forward_control(Client& client, Urb& urb);
    int forward_bulk(Client& client, Urb& urb);
    void reap(Client& client, UMockdevIoctlClient* caller);
    void discard(Client& client, UMockdevIoctlClient* caller);
    static void drop(Client& client);
    static void release(Urb& urb);

    std::shared_ptr<korvan::sim::SimulatedBoard> board_;
    std::function<void()> departed_;
    UMockdevIoctlBase* base_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<unsigned long> unknown_requests_;
};
