#pragma once
// A small JSON writer for the node's responses. Output rules: shortest
// round-trip numbers (plain between 1e-6 and 1e21, else 1e-8 / 1e+21 style),
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 written as U+FFFD.
// Members are written in the order the caller gives them; callers write object
// members in ascending byte order of their names.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace crvn::util {

// Appends the JSON string literal of text (quotes included) to out. Invalid
// UTF-8 bytes each become \ufffd; never fails.
void AppendJSONString(std::string& out, std::string_view text);

// Appends the shortest text that reads back to v: plain notation when |v| is 0
// or in [1e-6, 1e21), exponent notation otherwise. NaN and infinities, which
// JSON cannot carry, are written as null.
void AppendJSONNumber(std::string& out, double v);

// Appends JSON text to one string; no heap work beyond the string's growth.
// Separators are inserted automatically; the caller keeps objects and arrays
// balanced.
class JSONWriter {
 public:
  explicit JSONWriter(std::string& out) : out_(out) {}

  JSONWriter& BeginObject();
  JSONWriter& EndObject();
  JSONWriter& BeginArray();
  JSONWriter& EndArray();
  // Writes a member name; the next value written is its value.
  JSONWriter& Key(std::string_view name);
  JSONWriter& Null();
  JSONWriter& Bool(bool v);
  JSONWriter& Int(int64_t v);
  JSONWriter& Uint(uint64_t v);
  JSONWriter& Double(double v);
  JSONWriter& String(std::string_view v);
  // Inserts text that is already one complete JSON value.
  JSONWriter& Raw(std::string_view json);

  // Shorthands for a member with its value.
  template <typename T>
  JSONWriter& Member(std::string_view name, const T& v);

  std::string& Out() { return out_; }

 private:
  void separate();
  std::string& out_;
  bool needComma_ = false;
};

template <typename T>
JSONWriter& JSONWriter::Member(std::string_view name, const T& v) {
  Key(name);
  if constexpr (std::is_same_v<T, bool>) {
    return Bool(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Double(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    return Uint(v);
  } else {
    return String(v);
  }
}

}  // namespace crvn::util
