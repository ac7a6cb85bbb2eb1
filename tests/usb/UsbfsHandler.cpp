/*
 * Answers the usbfs ioctls that libusb makes on a device node by forwarding them to a simulated
 * board. Each open file is a Client with its own board handle and two queues of URBs: in_flight
 * for transfers the board has not answered, reapable for finished ones. Submitting runs the
 * transfer at once, but its outcome reaches the caller only when the URB is reaped; discarding
 * moves a URB from the first queue to the second. The signal callbacks take mutex_ and first close
 * clients that have disconnected. The departed callback runs after the lock is released.
 */
#include "UsbfsHandler.hpp"

#include "ControlSetup.hpp"

#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

using korvan::sim::SimulatedBoard;

namespace {

// What a current kernel offers on a high-speed host controller; with no limit on the packet
// size libusb sends every transfer as a single URB.
constexpr std::uint32_t CAPABILITIES =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// A view into the data object, not a copy: writing through it changes the caller's URB as umockdev
// holds it, and it is valid only as long as data is.
usbdevfs_urb& urb_of(UMockdevIoctlData* data)
{
    return *reinterpret_cast<usbdevfs_urb*>(data->data);
}

// Follows the pointer stored at offset in data and gives length bytes from the caller's memory, or
// null if that fails. The caller of this function owns the result and has to unreference it.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

// The ioctl argument itself, before anything is resolved: a number or the caller's pointer.
gulong argument_value(UMockdevIoctlClient* caller)
{
    // The argument object is borrowed, unlike what resolve() returns, so it is not unreferenced
    // here.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(caller);
    gulong value = 0;
    // The smaller of the two sizes bounds the copy; bytes the argument does not supply stay zero.
    std::memcpy(&value, arg->data, std::min(sizeof value, static_cast<std::size_t>(arg->data_len)));
    return value;
}

// The unsigned int the argument points to, as most setup requests pass their number.
bool read_number(UMockdevIoctlClient* caller, unsigned& number)
{
    UMockdevIoctlData* data = resolve(umockdev_ioctl_client_get_arg(caller), 0, sizeof number);
    if (!data)
        return false;
    std::memcpy(&number, data->data, sizeof number);
    g_object_unref(data);
    return true;
}

// Serves the setup requests and is given failures only. Codes without a close match become EIO.
int errno_for(int libusb_result)
{
    switch (libusb_result) {
    case LIBUSB_ERROR_NO_DEVICE:
        return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
        return ENOENT;
    case LIBUSB_ERROR_BUSY:
        return EBUSY;
    case LIBUSB_ERROR_INVALID_PARAM:
        return EINVAL;
    case LIBUSB_ERROR_PIPE:
        return EPIPE;
    default:
        return EIO;
    }
}

// The URB status the host controller reports for a failed transfer.
int urb_status_for(int libusb_result)
{
    // LIBUSB_ERROR_TIMEOUT lands in the default too, but that value is never reaped: such a URB
    // waits in in_flight, and discard() overwrites its status.
    switch (libusb_result) {
    case LIBUSB_ERROR_PIPE:
        return -EPIPE;
    case LIBUSB_ERROR_OVERFLOW:
        return -EOVERFLOW;
    default:
        return -EPROTO; // a bus error: libusb reports LIBUSB_TRANSFER_ERROR
    }
}

// Follows the system call convention: EINVAL makes the caller's ioctl return -1 with errno set to
// EINVAL, and 0 makes it return 0.
void complete(UMockdevIoctlClient* caller, int error)
{
    umockdev_ioctl_client_complete(caller, error == 0 ? 0 : -1, error);
}

} // namespace

UsbfsHandler::UsbfsHandler(std::shared_ptr<SimulatedBoard> board, std::function<void()> departed)
    : board_(std::move(board)), departed_(std::move(departed)), base_(umockdev_ioctl_base_new())
{
    // Both signals carry a bare pointer to this object, which is why the destructor disconnects
    // them before it takes anything apart.
    g_signal_connect(base_, "client-connected", G_CALLBACK(&UsbfsHandler::on_connected), this);
    g_signal_connect(base_, "handle-ioctl", G_CALLBACK(&UsbfsHandler::on_ioctl), this);
}

UsbfsHandler::~UsbfsHandler()
{
    g_signal_handlers_disconnect_by_data(base_, this);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& client : clients_)
        drop(*client);
    g_object_unref(base_);
}

// The _locked variant exists because the callbacks already hold mutex_, and a std::mutex must not
// be locked twice by one thread.
void UsbfsHandler::close_vanished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_vanished_locked();
}

// Returns a copy made under the lock, since an ioctl on another thread may add to the list.
std::vector<unsigned long> UsbfsHandler::unknown_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unknown_requests_;
}

void UsbfsHandler::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto& handler = *static_cast<UsbfsHandler*>(self);
    std::lock_guard<std::mutex> lock(handler.mutex_);
    // A file closed just before this one opened closes first on the board too.
    handler.close_vanished_locked();
    // Called for its side effect: the board sees the open when the file is opened, not at its
    // first ioctl.
    handler.client_for(client);
}

int UsbfsHandler::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto& handler = *static_cast<UsbfsHandler*>(self);
    bool departed = false;
    {
        std::lock_guard<std::mutex> lock(handler.mutex_);
        handler.close_vanished_locked();
        departed = handler.handle(handler.client_for(client), client);
    }
    // The callback runs without mutex_, so it may call back into this object, for example
    // close_vanished(), without deadlock.
    if (departed)
        handler.departed_();
    // TRUE tells umockdev that the ioctl is taken care of; every path through handle() has
    // completed it by then.
    return TRUE;
}

// Finds the entry by pointer. The reference taken below keeps that address from being reused for
// another client while the entry exists. The list holds pointers to the entries, so the returned
// reference survives later additions.
UsbfsHandler::Client& UsbfsHandler::client_for(UMockdevIoctlClient* client)
{
    for (const auto& known : clients_)
        if (known->client == client)
            return *known;
    auto added = std::make_unique<Client>();
    added->client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
    // Opening the node is opening the device: the board journals it and gives out a handle.
    added->handle = board_->open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID);
    clients_.push_back(std::move(added));
    return *clients_.back();
}

// Expects mutex_ to be held. The iterator advances by hand only past connected clients, because
// erase() already returns the next one.
void UsbfsHandler::close_vanished_locked()
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& client = **it;
        if (umockdev_ioctl_client_get_connected(client.client)) {
            ++it;
            continue;
        }
        // A client whose open failed has no handle, so there is nothing to close on the board.
        if (client.handle)
            board_->close(client.handle);
        drop(client);
        it = clients_.erase(it);
    }
}

// Completes the ioctl on every path. The result is true only when a submitted transfer made the
// board leave the bus.
bool UsbfsHandler::handle(Client& client, UMockdevIoctlClient* caller)
{
    const unsigned long request = umockdev_ioctl_client_get_request(caller);
    // Answered before the handle is checked, as it says something about the host controller and
    // not about the board.
    if (request == USBDEVFS_GET_CAPABILITIES) {
        UMockdevIoctlData* capabilities =
            resolve(umockdev_ioctl_client_get_arg(caller), 0, sizeof CAPABILITIES);
        if (!capabilities) {
            complete(caller, EFAULT);
            return false;
        }
        std::memcpy(capabilities->data, &CAPABILITIES, sizeof CAPABILITIES);
        complete(caller, 0);
        g_object_unref(capabilities);
        return false;
    }
    if (!client.handle) {
        complete(caller, ENODEV);
        return false;
    }
    switch (request) {
    case USBDEVFS_SUBMITURB:
        return submit(client, caller);
    case USBDEVFS_REAPURBNDELAY:
        reap(client, caller);
        return false;
    case USBDEVFS_DISCARDURB:
        discard(client, caller);
        return false;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESET:
        answer_setup_request(client, caller, request);
        return false;
    default:
        // An unknown request is recorded and printed the first time only, but refused each time.
        if (std::find(unknown_requests_.begin(), unknown_requests_.end(), request) ==
            unknown_requests_.end()) {
            unknown_requests_.push_back(request);
            std::fprintf(stderr, "usbfs: ioctl 0x%lx is not emulated\n", request);
        }
        complete(caller, ENOTTY);
        return false;
    }
}

void UsbfsHandler::answer_setup_request(Client& client, UMockdevIoctlClient* caller,
                                        unsigned long request)
{
    int result = 0;
    // A reset carries no argument, so nothing is resolved for it; the other requests pass a
    // pointer to a structure or a number.
    if (request == USBDEVFS_RESET) {
        result = board_->reset_device(client.handle);
    } else if (request == USBDEVFS_SETINTERFACE) {
        UMockdevIoctlData* data =
            resolve(umockdev_ioctl_client_get_arg(caller), 0, sizeof(usbdevfs_setinterface));
        if (!data) {
            complete(caller, EFAULT);
            return;
        }
        usbdevfs_setinterface setting{};
        std::memcpy(&setting, data->data, sizeof setting);
        g_object_unref(data);
        result =
            board_->set_interface_alt_setting(client.handle, static_cast<int>(setting.interface),
                                              static_cast<int>(setting.altsetting));
    } else {
        unsigned number = 0;
        if (!read_number(caller, number)) {
            complete(caller, EFAULT);
            return;
        }
        const int value = static_cast<int>(number);
        if (request == USBDEVFS_SETCONFIGURATION)
            result = board_->set_configuration(client.handle, value);
        else if (request == USBDEVFS_CLAIMINTERFACE)
            result = board_->claim_interface(client.handle, value);
        else
            result = board_->release_interface(client.handle, value);
    }
    complete(caller, result == 0 ? 0 : errno_for(result));
}

// A failure before the transfer is queued releases the URB here. Once queued, its references
// belong to the queue, and reap() or drop() gives them up.
bool UsbfsHandler::submit(Client& client, UMockdevIoctlClient* caller)
{
    Urb urb;
    urb.urb = resolve(umockdev_ioctl_client_get_arg(caller), 0, sizeof(usbdevfs_urb));
    if (!urb.urb) {
        complete(caller, EFAULT);
        return false;
    }
    const usbdevfs_urb& request = urb_of(urb.urb);
    const bool control = request.type == USBDEVFS_URB_TYPE_CONTROL;
    const bool bulk = request.type == USBDEVFS_URB_TYPE_BULK;
    // A length of zero leaves urb.buffer null. A negative one also skips this step and is refused
    // with EINVAL below.
    if (request.buffer_length > 0) {
        urb.buffer = resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                             static_cast<std::size_t>(request.buffer_length));
        if (!urb.buffer) {
            release(urb);
            complete(caller, EFAULT);
            return false;
        }
    }
    // The setup packet has to be checked before forwarding, as forward_control() reads it from the
    // buffer without a check of its own.
    if ((!control && !bulk) || request.buffer_length < 0 ||
        (control &&
         !ControlSetup::fits(urb.buffer ? urb.buffer->data : nullptr, request.buffer_length))) {
        release(urb);
        complete(caller, EINVAL);
        return false;
    }

    const int result = control ? forward_control(client, urb) : forward_bulk(client, urb);
    if (result == LIBUSB_ERROR_NO_DEVICE) {
        release(urb); // a device that is gone takes no URBs
        complete(caller, ENODEV);
        return false;
    }
    // A transfer the board does not answer stays with the host controller until cancelled.
    (result == LIBUSB_ERROR_TIMEOUT ? client.in_flight : client.reapable).push_back(urb);
    // Success here means only that the URB was accepted. A stalled transfer also gets 0, and its
    // -EPIPE is seen when it is reaped.
    complete(caller, 0);
    // New code on the 8051 drops off the bus at once; the same code restarted stays on it.
    return control && ControlSetup(urb.buffer->data).starts_the_8051() && result == 1 &&
           !board_->firmware_running();
}

int UsbfsHandler::forward_control(Client& client, Urb& urb)
{
    const ControlSetup setup(urb.buffer->data);
    const int result =
        board_->control_transfer(client.handle, setup.request_type, setup.request, setup.value,
                                 setup.index, setup.data, setup.length, 0);
    // The board returns a byte count or a negative error: 18 gives status 0 and length 18,
    // LIBUSB_ERROR_PIPE gives -EPIPE and length 0.
    urb.status = result >= 0 ? 0 : urb_status_for(result);
    urb.actual_length = std::max(result, 0);
    return result;
}

int UsbfsHandler::forward_bulk(Client& client, Urb& urb)
{
    const usbdevfs_urb& request = urb_of(urb.urb);
    int transferred = 0;
    const int result = board_->bulk_transfer(client.handle, request.endpoint,
                                             urb.buffer ? urb.buffer->data : nullptr,
                                             request.buffer_length, &transferred, 0);
    // Here the result is only 0 or an error and the count comes separately, so a failed transfer
    // keeps the bytes that did get through.
    urb.status = result == 0 ? 0 : urb_status_for(result);
    urb.actual_length = transferred;
    return result;
}

void UsbfsHandler::reap(Client& client, UMockdevIoctlClient* caller)
{
    // The request is the one that does not wait, so an empty queue is answered with EAGAIN even
    // while transfers are in flight.
    if (client.reapable.empty()) {
        complete(caller, EAGAIN);
        return;
    }
    // The argument points to the caller's pointer, which is to point to the reaped URB.
    UMockdevIoctlData* slot = resolve(umockdev_ioctl_client_get_arg(caller), 0, sizeof(void*));
    // Resolved before the queue is touched: if it fails, the URB stays at the front and can still
    // be reaped.
    if (!slot) {
        complete(caller, EFAULT);
        return;
    }
    // Copied before pop_front(), which destroys the queued element; the copy now holds the
    // references that release() gives up.
    Urb urb = client.reapable.front();
    client.reapable.pop_front();
    usbdevfs_urb& reaped = urb_of(urb.urb);
    // Only now do the results go into the caller's URB; until then they are kept in the queue
    // entry.
    reaped.status = urb.status;
    reaped.actual_length = urb.actual_length;
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    complete(caller, 0);
    g_object_unref(slot);
    release(urb);
}

void UsbfsHandler::discard(Client& client, UMockdevIoctlClient* caller)
{
    // The argument is the URB's address in the caller, not a pointer to read through.
    const gulong address = argument_value(caller);
    // client_addr is the address the URB had in the caller when it was submitted, the same value
    // the caller now passes.
    const auto found =
        std::find_if(client.in_flight.begin(), client.in_flight.end(),
                     [&](const Urb& urb) { return urb.urb->client_addr == address; });
    if (found == client.in_flight.end()) {
        complete(caller, EINVAL); // already done: it waits to be reaped
        return;
    }
    Urb urb = *found;
    client.in_flight.erase(found);
    // Usbfs reports a discarded URB with -ENOENT, which libusb takes as cancelled. The URB is not
    // released here: the caller still has to reap it.
    urb.status = -ENOENT;
    urb.actual_length = 0;
    client.reapable.push_back(urb);
    complete(caller, 0);
}

// Leaves the queues and the client pointer as they are, so it must be called once, when the entry
// is about to go.
void UsbfsHandler::drop(Client& client)
{
    // Closing the file drops whatever the caller never reaped.
    for (Urb& urb : client.in_flight)
        release(urb);
    for (Urb& urb : client.reapable)
        release(urb);
    g_object_unref(client.client);
}

// Urb is a plain holder whose copies share the same references, so only one copy may be released.
// Clearing the pointers makes a second call on that copy harmless, but does not reach the others.
void UsbfsHandler::release(Urb& urb)
{
    if (urb.buffer)
        g_object_unref(urb.buffer);
    if (urb.urb)
        g_object_unref(urb.urb);
    urb.buffer = nullptr;
    urb.urb = nullptr;
}
