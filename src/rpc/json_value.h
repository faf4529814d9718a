#pragma once
// The parsed JSON values requests carry (ids and parameters), and their kind
// names and encoding through the node's own writer.
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/json_writer.h"

namespace crvn::rpc {

// Objects keep their members sorted by name (byte order); for a duplicate name
// the later member wins.
using JSONValue = nlohmann::json;

// The kind name used in "%T" messages: "<nil>", "bool", "string", "float64",
// "array" or "object". Never fails.
std::string_view kindName(const JSONValue& v);

// Writes v with w: numbers as doubles, objects with members in ascending byte
// order. Works without recursion, so any nesting depth the parser accepted is
// safe. Never fails.
void writeValue(util::JSONWriter& w, const JSONValue& v);

}  // namespace crvn::rpc
