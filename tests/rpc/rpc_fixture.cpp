/*
 * Recovers the order in which an object's members were written, which a parsed nlohmann::json
 * object loses because it keeps its keys sorted. It does this by collecting the key events of one
 * parse.
 */
#include "rpc_fixture.h"

namespace crvn::rpc::testutil {

std::vector<std::string> MemberOrder(const std::string& objectText) {
  std::vector<std::string> names;
  int depth = 0;
  auto onEvent = [&](int d, json::parse_event_t event, json& parsed) {
    // Only keys at depth 1 belong to the object itself, so keys of nested objects are left out.
    if (event == json::parse_event_t::key && d == 1) names.push_back(parsed.get<std::string>());
    depth = d;
    return true;
  };
  json parsed = json::parse(objectText, onEvent);
  (void)parsed;
  (void)depth;
  return names;
}

}  // namespace crvn::rpc::testutil
