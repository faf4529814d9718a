#include "rpc/envelope.h"

#include <strings.h>

namespace crvn::rpc {
using util::Error;

namespace {

bool sameName(const std::string& key, std::string_view want) {
  return key.size() == want.size() && strncasecmp(key.data(), want.data(), want.size()) == 0;
}

// Takes one top-level member in document order; false on a wrong type.
bool takeMember(rpcRequest& req, const std::string& key, JSONValue&& value) {
  if (sameName(key, "id")) {
    req.ID = std::move(value);
  } else if (sameName(key, "method")) {
    if (value.is_string()) {
      req.Method = std::move(value.get_ref<std::string&>());
    } else if (!value.is_null()) {
      return false;
    }
  } else if (sameName(key, "params")) {
    if (value.is_array()) {
      req.Params = std::move(value.get_ref<JSONValue::array_t&>());
    } else if (value.is_null()) {
      req.Params.clear();
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

util::Result<rpcRequest> decodeRequest(std::string_view body) {
  rpcRequest req;
  std::string key;
  bool typesOk = true;
  bool topIsObject = false;
  // The parser reports every member of the top-level object in document order;
  // each one is taken out as soon as it is complete and not kept in the tree.
  auto onEvent = [&](int depth, JSONValue::parse_event_t event, JSONValue& parsed) {
    using E = JSONValue::parse_event_t;
    if (depth == 0 && event == E::object_start) topIsObject = true;
    if (depth != 1) return true;
    if (event == E::key) {
      key = parsed.get<std::string>();
      return true;
    }
    if (event == E::value || event == E::object_end || event == E::array_end) {
      if (topIsObject && !takeMember(req, key, std::move(parsed))) typesOk = false;
      return false;  // not kept in the top-level tree
    }
    return true;
  };
  JSONValue doc;
  try {
    doc = JSONValue::parse(body.begin(), body.end(), onEvent, /*allow_exceptions=*/true);
  } catch (const JSONValue::exception&) {
    return Error::New("failed to parse JSON");
  }
  if (!topIsObject || !doc.is_object() || !typesOk) return Error::New("failed to parse JSON");
  return req;
}

std::string encodeResponse(const JSONValue& id, const Reply& reply) {
  std::string out;
  out.reserve(64 + reply.Result.size());
  util::JSONWriter w(out);
  w.BeginObject().Key("id");
  writeValue(w, id);
  w.Key("result");
  if (reply.Error) {
    w.Null().Key("error").BeginObject();
    w.Member("code", static_cast<int64_t>(reply.Error->Code));
    w.Member("message", reply.Error->Message);
    w.EndObject();
  } else {
    w.Raw(reply.Result).Key("error").Null();
  }
  w.EndObject();
  out.push_back('\n');
  return out;
}

}  // namespace crvn::rpc
