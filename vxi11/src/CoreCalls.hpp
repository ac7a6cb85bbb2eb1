#pragma once

#include "Links.hpp"

#include <rpc/rpc.h>

namespace korvan::vxi11 {

// Answers one call of the core channel on transport from the links.
void answer_core_call(Links& links, svc_req* request, SVCXPRT* transport);

} // namespace korvan::vxi11
