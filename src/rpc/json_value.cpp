/*
 * Turns parsed JSON values back into text through util::JSONWriter and names a value's kind.
 * writeValue walks containers with an explicit stack of frames instead of recursion and hands
 * leaves to writeScalar, so nesting depth is limited by heap rather than call stack.
 */
#include "rpc/json_value.h"

#include <vector>

namespace crvn::rpc {

// Every numeric kind is named float64 and null is named <nil>, so integers and fractions read
// alike.
std::string_view kindName(const JSONValue& v) {
  switch (v.type()) {
    case JSONValue::value_t::null: return "<nil>";
    case JSONValue::value_t::boolean: return "bool";
    case JSONValue::value_t::string: return "string";
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return "float64";
    case JSONValue::value_t::array: return "array";
    default: return "object";
  }
}

namespace {

void writeScalar(util::JSONWriter& w, const JSONValue& v) {
  switch (v.type()) {
    case JSONValue::value_t::boolean: w.Bool(v.get<bool>()); break;
    case JSONValue::value_t::string: w.String(v.get_ref<const std::string&>()); break;
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    // All numbers, integer or not, go out through Double.
    case JSONValue::value_t::number_float: w.Double(v.get<double>()); break;
    default: w.Null();
  }
}

// One open container on the explicit stack: where its walk stands.
struct Frame {
  const JSONValue* value;
  JSONValue::const_iterator next;
};

}  // namespace

void writeValue(util::JSONWriter& w, const JSONValue& root) {
  std::vector<Frame> stack;
  auto open = [&](const JSONValue& v) {
    if (v.is_object()) {
      w.BeginObject();
    } else if (v.is_array()) {
      w.BeginArray();
    } else {
      writeScalar(w, v);
      return;
    }
    stack.push_back({&v, v.cbegin()});
  };
  open(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // An exhausted container is closed and popped before the next sibling in its parent is taken.
    if (top.next == top.value->cend()) {
      if (top.value->is_object()) w.EndObject(); else w.EndArray();
      stack.pop_back();
      continue;
    }
    auto it = top.next++;
    // Object members emit their key before the value; array elements have none.
    if (top.value->is_object()) w.Key(it.key());
    open(*it);  // may grow the stack; `top` is not used after this
  }
}

}  // namespace crvn::rpc
