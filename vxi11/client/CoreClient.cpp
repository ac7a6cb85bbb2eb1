#include <korvan/vxi11/CoreClient.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <vector>

namespace korvan::vxi11 {

namespace {

// Only a broken server takes this long over loopback.
constexpr long CALL_BOUND_S = 10;

} // namespace

CoreClient::CoreClient(std::uint16_t port)
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int socket = RPC_ANYSOCK;
    client_ = clnttcp_create(&server, CORE_PROGRAM, CORE_VERSION, &socket, 0, 0);
}

CoreClient::~CoreClient()
{
    if (client_ != nullptr)
        clnt_destroy(client_);
}

bool CoreClient::connected() const { return client_ != nullptr; }

template <typename Parms, typename Result>
bool CoreClient::call(rpcproc_t procedure, bool_t (*encode)(XDR*, Parms*), Parms& parms,
                      bool_t (*decode)(XDR*, Result*), Result& result)
{
    if (client_ == nullptr)
        return false;
    const timeval bound{CALL_BOUND_S, 0};
    return clnt_call(client_, procedure, as_xdrproc(encode), reinterpret_cast<char*>(&parms),
                     as_xdrproc(decode), reinterpret_cast<char*>(&result), bound) == RPC_SUCCESS;
}

CoreClient::Created CoreClient::create_link(const std::string& device, bool lock_device)
{
    std::vector<char> name(device.begin(), device.end());
    name.push_back('\0');
    CreateLinkParms parms;
    parms.lock_device = lock_device;
    parms.device = name.data();
    CreateLinkResp result;
    if (!call(procedure::CREATE_LINK, xdr_create_link_parms, parms, xdr_create_link_resp, result))
        return {};
    return {result.error, result.lid, result.max_recv_size};
}

std::int32_t CoreClient::write(std::int32_t lid, std::string_view data, bool end)
{
    std::vector<char> bytes(data.begin(), data.end());
    DeviceWriteParms parms;
    parms.lid = lid;
    parms.flags = end ? FLAG_END : 0;
    parms.data.length = static_cast<u_int>(bytes.size());
    parms.data.bytes = bytes.data();
    DeviceWriteResp result;
    if (!call(procedure::DEVICE_WRITE, xdr_device_write_parms, parms, xdr_device_write_resp,
              result))
        return CALL_FAILED;
    return result.error;
}

CoreClient::Read CoreClient::read(std::int32_t lid, std::uint32_t request, std::optional<char> term)
{
    DeviceReadParms parms;
    parms.lid = lid;
    parms.request_size = request;
    if (term) {
        parms.flags = FLAG_TERM_CHAR_SET;
        parms.term_char = *term;
    }
    DeviceReadResp result;
    if (!call(procedure::DEVICE_READ, xdr_device_read_parms, parms, xdr_device_read_resp, result))
        return {};
    Read read{result.error, result.reason, std::string(result.data.bytes, result.data.length)};
    xdr_free(as_xdrproc(xdr_device_read_resp), reinterpret_cast<char*>(&result));
    return read;
}

std::optional<std::string> CoreClient::query(std::int32_t lid, std::string_view text)
{
    if (write(lid, text) != 0)
        return std::nullopt;
    Read reply = read(lid);
    if (reply.error != 0)
        return std::nullopt;
    return reply.data;
}

std::int32_t CoreClient::read_status_byte(std::int32_t lid, std::uint8_t& status)
{
    DeviceGenericParms parms;
    parms.lid = lid;
    DeviceReadStbResp result;
    if (!call(procedure::DEVICE_READSTB, xdr_device_generic_parms, parms, xdr_device_read_stb_resp,
              result))
        return CALL_FAILED;
    status = result.stb;
    return result.error;
}

std::int32_t CoreClient::destroy_link(std::int32_t lid)
{
    DeviceError result;
    if (!call(procedure::DESTROY_LINK, xdr_link_id, lid, xdr_device_error, result))
        return CALL_FAILED;
    return result.error;
}

std::int32_t CoreClient::generic(rpcproc_t procedure, std::int32_t lid)
{
    DeviceGenericParms parms;
    parms.lid = lid;
    DeviceError result;
    if (!call(procedure, xdr_device_generic_parms, parms, xdr_device_error, result))
        return CALL_FAILED;
    return result.error;
}

std::int32_t CoreClient::clear(std::int32_t lid) { return generic(procedure::DEVICE_CLEAR, lid); }

} // namespace korvan::vxi11
