#include "TransportWatch.hpp"

#include <set>
#include <type_traits>

namespace korvan::vxi11 {

namespace {

using Operations = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;

// Every connection's transport has the same operations, of libtirpc's stream transports.
const Operations* original_ops = nullptr;
Operations watched_ops;
TransportClosed told = nullptr;

std::set<SVCXPRT*>& watched()
{
    static std::set<SVCXPRT*> transports;
    return transports;
}

void destroy_watched(SVCXPRT* transport)
{
    watched().erase(transport);
    if (told != nullptr)
        told(transport);
    original_ops->xp_destroy(transport);
}

} // namespace

bool watch_transport(SVCXPRT* transport, TransportClosed closed)
{
    if (transport->xp_ops == &watched_ops)
        return false;
    if (original_ops == nullptr) {
        original_ops = transport->xp_ops;
        watched_ops = *original_ops;
        watched_ops.xp_destroy = destroy_watched;
    }
    if (transport->xp_ops != original_ops)
        return false;
    told = closed;
    transport->xp_ops = &watched_ops;
    watched().insert(transport);
    return true;
}

void destroy_watched_transports()
{
    while (!watched().empty())
        SVC_DESTROY(*watched().begin());
}

} // namespace korvan::vxi11
