#pragma once

#include <rpc/rpc.h>

namespace korvan::vxi11 {

// Told just before libtirpc destroys a watched connection's transport: its client went, or the
// server closes it.
using TransportClosed = void (*)(SVCXPRT* transport);

// Watches a connection's transport by taking its destroy operation, since libtirpc tells
// nobody when it drops a connection; true the first time, false for one watched already. Only
// on the serving thread.
bool watch_transport(SVCXPRT* transport, TransportClosed closed);
// Destroys every watched transport that is left.
void destroy_watched_transports();

} // namespace korvan::vxi11
