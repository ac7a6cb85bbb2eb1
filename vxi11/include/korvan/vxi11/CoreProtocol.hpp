#pragma once

// The core channel of the VXI-11 network instrument protocol, as ONC RPC over TCP: its program,
// procedures, error codes and the XDR of the arguments and results the bench serves. Shared by
// the server and the clients of the tests and benchmarks.

#include <rpc/rpc.h>

#include <cstdint>

namespace korvan::vxi11 {

constexpr rpcprog_t CORE_PROGRAM = 0x0607AF;
constexpr rpcvers_t CORE_VERSION = 1;

namespace procedure {
constexpr rpcproc_t CREATE_LINK = 10;
constexpr rpcproc_t DEVICE_WRITE = 11;
constexpr rpcproc_t DEVICE_READ = 12;
constexpr rpcproc_t DEVICE_READSTB = 13;
constexpr rpcproc_t DEVICE_TRIGGER = 14;
constexpr rpcproc_t DEVICE_CLEAR = 15;
constexpr rpcproc_t DEVICE_REMOTE = 16;
constexpr rpcproc_t DEVICE_LOCAL = 17;
constexpr rpcproc_t DEVICE_LOCK = 18;
constexpr rpcproc_t DEVICE_UNLOCK = 19;
constexpr rpcproc_t DEVICE_ENABLE_SRQ = 20;
constexpr rpcproc_t DEVICE_DOCMD = 22;
constexpr rpcproc_t DESTROY_LINK = 23;
constexpr rpcproc_t CREATE_INTR_CHAN = 25;
constexpr rpcproc_t DESTROY_INTR_CHAN = 26;
} // namespace procedure

// The error field of every result.
enum class ErrorCode : std::int32_t {
    none = 0,
    syntax = 1,
    device_not_accessible = 3,
    invalid_link = 4,
    parameter = 5,
    operation_not_supported = 8,
    out_of_resources = 9,
    io_timeout = 15,
};

// Bits of Device_Flags.
constexpr std::int32_t FLAG_WAIT_LOCK = 0x01;
// The data of a write ends its program message.
constexpr std::int32_t FLAG_END = 0x08;
// A read ends at the term character too.
constexpr std::int32_t FLAG_TERM_CHAR_SET = 0x80;

// Bits of a read's reason: why its data ends where it does.
constexpr std::int32_t REASON_REQUEST_COUNT = 0x01;
constexpr std::int32_t REASON_TERM_CHAR = 0x02;
constexpr std::int32_t REASON_END = 0x04;

// Variable-length fields as XDR carries them: decoding allocates them (freed by
// svc_freeargs / xdr_free), encoding only reads them.
struct Opaque {
    u_int length = 0;
    char* bytes = nullptr;
};

struct CreateLinkParms {
    std::int32_t client_id = 0;
    bool_t lock_device = 0;
    std::uint32_t lock_timeout = 0;
    char* device = nullptr;
};

struct CreateLinkResp {
    std::int32_t error = 0;
    std::int32_t lid = 0;
    // The abort channel's port; an unsigned short, which XDR carries in four bytes.
    std::uint32_t abort_port = 0;
    std::uint32_t max_recv_size = 0;
};

struct DeviceWriteParms {
    std::int32_t lid = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::int32_t flags = 0;
    Opaque data;
};

struct DeviceWriteResp {
    std::int32_t error = 0;
    std::uint32_t size = 0;
};

struct DeviceReadParms {
    std::int32_t lid = 0;
    std::uint32_t request_size = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::int32_t flags = 0;
    char term_char = 0;
};

struct DeviceReadResp {
    std::int32_t error = 0;
    std::int32_t reason = 0;
    Opaque data;
};

struct DeviceReadStbResp {
    std::int32_t error = 0;
    u_char stb = 0;
};

// The arguments of clear, trigger, remote and local.
struct DeviceGenericParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t io_timeout = 0;
};

struct DeviceLockParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lock_timeout = 0;
};

// The result of the procedures that tell only an error.
struct DeviceError {
    std::int32_t error = 0;
};

// The longest device name taken, and the most data a write carries or a read gives: the
// bounds of what decoding allocates for one call. A client splits longer messages into writes
// of at most MAX_DATA, the maxRecvSize create_link tells it. Half of libtirpc's default
// buffer of 64 KiB, which cannot send a call of 64 KiB of data and its header.
constexpr u_int MAX_DEVICE_NAME = 256;
constexpr u_int MAX_DATA = 32 * 1024;

bool_t xdr_link_id(XDR* xdrs, std::int32_t* lid);
bool_t xdr_create_link_parms(XDR* xdrs, CreateLinkParms* parms);
bool_t xdr_create_link_resp(XDR* xdrs, CreateLinkResp* resp);
bool_t xdr_device_write_parms(XDR* xdrs, DeviceWriteParms* parms);
bool_t xdr_device_write_resp(XDR* xdrs, DeviceWriteResp* resp);
bool_t xdr_device_read_parms(XDR* xdrs, DeviceReadParms* parms);
bool_t xdr_device_read_resp(XDR* xdrs, DeviceReadResp* resp);
bool_t xdr_device_read_stb_resp(XDR* xdrs, DeviceReadStbResp* resp);
bool_t xdr_device_generic_parms(XDR* xdrs, DeviceGenericParms* parms);
bool_t xdr_device_lock_parms(XDR* xdrs, DeviceLockParms* parms);
bool_t xdr_device_error(XDR* xdrs, DeviceError* error);

// One of the functions above as libtirpc takes it.
template <typename T> xdrproc_t as_xdrproc(bool_t (*xdr)(XDR*, T*))
{
    return reinterpret_cast<xdrproc_t>(xdr);
}

} // namespace korvan::vxi11
