#pragma once
// One JSON-RPC call over HTTP to a local node.
#include <string>

#include "util/result.h"

namespace crvn::cli {

// POSTs body to http://addr/ and returns the response body. Fails with
// "cannot connect to the node at %s: %v (is corvaned running?)", "invalid
// address %q: %w" or "RPC call failed: %v"; a response that is not status 200
// fails with "HTTP status %d: %s".
util::Result<std::string> PostRPC(const std::string& addr, const std::string& body);

}  // namespace crvn::cli
