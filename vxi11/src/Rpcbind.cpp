#include "Rpcbind.hpp"

#include <korvan/vxi11/CoreProtocol.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvan::vxi11 {

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool listens(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool map_port(std::uint16_t port)
{
    return pmap_set(CORE_PROGRAM, CORE_VERSION, IPPROTO_TCP, port) != 0;
}

} // namespace

std::string register_core_channel(std::uint16_t port)
{
    if (map_port(port))
        return {};
    sockaddr_in rpcbind = loopback(PMAPPORT);
    const std::uint16_t held = pmap_getport(&rpcbind, CORE_PROGRAM, CORE_VERSION, IPPROTO_TCP);
    if (held == 0)
        return "rpcbind does not run on this machine";
    // A server killed before it could withdraw leaves its mapping behind.
    if (held != port && listens(held))
        return "rpcbind gives VXI-11 clients port " + std::to_string(held) + ", another server's";
    pmap_unset(CORE_PROGRAM, CORE_VERSION);
    if (map_port(port))
        return {};
    return "rpcbind refused the mapping";
}

void unregister_core_channel() { pmap_unset(CORE_PROGRAM, CORE_VERSION); }

} // namespace korvan::vxi11

#ifdef KORVAN_SANITIZED
// libtirpc keeps 16 bytes of every call to rpcbind (pmap_set, pmap_unset, whether rpcbind runs
// or not) and never frees them: LeakSanitizer would end every program that registers with a
// failure at exit. Here, since this file is linked into each of them; the list of suppressions
// used is not printed, so that a program's standard error ends as it does unsanitized.
extern "C" const char* __lsan_default_suppressions() { return "leak:__rpc_uaddr2taddr_af\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
