#include "CoreCalls.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>

namespace korvan::vxi11 {

namespace {

std::int32_t code(ErrorCode error) { return static_cast<std::int32_t>(error); }

bool_t xdr_nothing(XDR*, void*) { return TRUE; }

// The client's address and port, for log lines.
std::string peer_of(SVCXPRT* transport)
{
    const netbuf* caller = svc_getrpccaller(transport);
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    if (caller != nullptr && caller->buf != nullptr)
        ::getnameinfo(static_cast<const sockaddr*>(caller->buf), caller->len, host, sizeof host,
                      port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + port;
}

// Decodes the arguments, replies with what answer makes of them and frees them; a call whose
// arguments do not decode is told so.
template <typename Parms, typename Result, typename Answer>
void reply(SVCXPRT* transport, bool_t (*decode)(XDR*, Parms*), bool_t (*encode)(XDR*, Result*),
           Answer answer)
{
    Parms parms{};
    if (!svc_getargs(transport, as_xdrproc(decode), &parms)) {
        svcerr_decode(transport);
        return;
    }
    Result result = answer(parms);
    svc_sendreply(transport, as_xdrproc(encode), &result);
    svc_freeargs(transport, as_xdrproc(decode), &parms);
}

// A call the bench does not serve, on a link known or not.
template <typename Parms>
void refuse(Links& links, SVCXPRT* transport, bool_t (*decode)(XDR*, Parms*))
{
    reply(transport, decode, xdr_device_error, [&](const Parms& parms) {
        return DeviceError{code(links.unsupported(transport, parms.lid))};
    });
}

void create_link(Links& links, SVCXPRT* transport)
{
    reply(transport, xdr_create_link_parms, xdr_create_link_resp,
          [&](const CreateLinkParms& parms) {
              CreateLinkResp result;
              result.max_recv_size = MAX_DATA;
              // Locks are not served: a client that needs one is told so, not given a link
              // it believes it holds alone.
              if (parms.lock_device) {
                  result.error = code(ErrorCode::operation_not_supported);
                  return result;
              }
              const Links::Created created =
                  links.create(transport, parms.device, peer_of(transport));
              result.error = code(created.error);
              result.lid = created.lid;
              return result;
          });
}

void device_write(Links& links, SVCXPRT* transport)
{
    reply(transport, xdr_device_write_parms, xdr_device_write_resp,
          [&](const DeviceWriteParms& parms) {
              const std::string_view data(parms.data.bytes, parms.data.length);
              const ErrorCode error =
                  links.write(transport, parms.lid, data, (parms.flags & FLAG_END) != 0);
              return DeviceWriteResp{code(error), error == ErrorCode::none ? parms.data.length : 0};
          });
}

void device_read(Links& links, SVCXPRT* transport)
{
    // The reply's data lives until it is sent.
    Links::Read read;
    reply(transport, xdr_device_read_parms, xdr_device_read_resp,
          [&](const DeviceReadParms& parms) {
              std::optional<char> term;
              if ((parms.flags & FLAG_TERM_CHAR_SET) != 0)
                  term = parms.term_char;
              read = links.read(transport, parms.lid, std::min(parms.request_size, MAX_DATA), term);
              DeviceReadResp result;
              result.error = code(read.error);
              result.reason = read.reason;
              result.data.length = static_cast<u_int>(read.data.size());
              result.data.bytes = read.data.data();
              return result;
          });
}

void device_readstb(Links& links, SVCXPRT* transport)
{
    reply(transport, xdr_device_generic_parms, xdr_device_read_stb_resp,
          [&](const DeviceGenericParms& parms) {
              std::uint8_t status = 0;
              const ErrorCode error = links.status_byte(transport, parms.lid, status);
              return DeviceReadStbResp{code(error), status};
          });
}

void device_clear(Links& links, SVCXPRT* transport)
{
    reply(transport, xdr_device_generic_parms, xdr_device_error,
          [&](const DeviceGenericParms& parms) {
              return DeviceError{code(links.clear(transport, parms.lid))};
          });
}

void destroy_link(Links& links, SVCXPRT* transport)
{
    reply(transport, xdr_link_id, xdr_device_error, [&](const std::int32_t& lid) {
        return DeviceError{code(links.destroy(transport, lid))};
    });
}

// Unsupported calls, answered without decoding their arguments.
void refuse_unlinked(SVCXPRT* transport)
{
    DeviceError result{code(ErrorCode::operation_not_supported)};
    svc_sendreply(transport, as_xdrproc(xdr_device_error), &result);
}

} // namespace

void answer_core_call(Links& links, svc_req* request, SVCXPRT* transport)
{
    switch (request->rq_proc) {
    case NULLPROC:
        svc_sendreply(transport, as_xdrproc(xdr_nothing), nullptr);
        return;
    case procedure::CREATE_LINK:
        return create_link(links, transport);
    case procedure::DEVICE_WRITE:
        return device_write(links, transport);
    case procedure::DEVICE_READ:
        return device_read(links, transport);
    case procedure::DEVICE_READSTB:
        return device_readstb(links, transport);
    case procedure::DEVICE_CLEAR:
        return device_clear(links, transport);
    case procedure::DESTROY_LINK:
        return destroy_link(links, transport);
    case procedure::DEVICE_TRIGGER:
    case procedure::DEVICE_REMOTE:
    case procedure::DEVICE_LOCAL:
        return refuse(links, transport, xdr_device_generic_parms);
    case procedure::DEVICE_LOCK:
        return refuse(links, transport, xdr_device_lock_parms);
    case procedure::DEVICE_UNLOCK:
        reply(transport, xdr_link_id, xdr_device_error, [&](const std::int32_t& lid) {
            return DeviceError{code(links.unsupported(transport, lid))};
        });
        return;
    case procedure::DEVICE_ENABLE_SRQ:
    case procedure::DEVICE_DOCMD:
    case procedure::CREATE_INTR_CHAN:
    case procedure::DESTROY_INTR_CHAN:
        return refuse_unlinked(transport);
    default:
        svcerr_noproc(transport);
    }
}

} // namespace korvan::vxi11
