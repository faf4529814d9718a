#pragma once
// The request and response envelopes of one call.
#include <string>
#include <string_view>
#include <vector>

#include "rpc/errors.h"
#include "rpc/json_value.h"
#include "util/result.h"

namespace crvn::rpc {

using Params = std::vector<JSONValue>;

struct rpcRequest {
  JSONValue ID;        // null when absent
  std::string Method;  // "" when absent or null
  std::vector<JSONValue> Params;  // empty when absent or null
};

// Decodes one request object. Member names match without regard to case,
// unknown members are ignored and a later duplicate wins. Fails with "failed to
// parse JSON" when the text is not JSON, not an object, or "method" is not a
// string or "params" not an array (null reads as absent for both).
util::Result<rpcRequest> decodeRequest(std::string_view body);

// The response text: {"id":...,"result":...,"error":...} and a line feed.
// reply.Result must be valid JSON text; never fails.
std::string encodeResponse(const JSONValue& id, const Reply& reply);

}  // namespace crvn::rpc
