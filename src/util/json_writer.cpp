#include "util/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace crvn::util {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  char buf[6] = {'\\', 'u', kHexDigits[(code >> 12) & 0xF], kHexDigits[(code >> 8) & 0xF],
                 kHexDigits[(code >> 4) & 0xF], kHexDigits[code & 0xF]};
  out.append(buf, sizeof buf);
}

// Length of the valid UTF-8 sequence starting at s[i] (2 to 4), or 0 when the
// bytes there are not one (overlong forms, surrogates and values above U+10FFFF
// are refused). Sets code to the decoded value.
size_t validSequence(std::string_view s, size_t i, unsigned& code) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // Checks the bounds first, so a sequence cut off by the end of the text fails instead of reading
  // past it.
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned c0 = b(0);
  // Lead bytes C0 and C1 could only start overlong two-byte forms, so the range starts at C2.
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
    code = ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(1) && cont(2)) {
    code = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // An E0 lead can encode values below 0x800 (overlong), and ED A0 to ED BF encode surrogates;
    // both are refused here.
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    code = ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // An F4 lead followed by 90 or higher exceeds U+10FFFF.
    if (code < 0x10000 || code > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// True for the bytes that can be copied as they are.
inline bool plainByte(unsigned char c) {
  // Only printable ASCII apart from the five characters that need escaping; bytes from 0x80 up go
  // through the UTF-8 check.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t run = 0;  // start of the pending run of plain bytes
  size_t i = 0;
  // Runs of plain bytes are appended in one piece when a byte that needs handling appears, and
  // once more at the end.
  auto flush = [&] { out.append(text.data() + run, i - run); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plainByte(c)) {
      ++i;
      continue;
    }
    flush();
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: appendUnicodeEscape(out, c);  // other controls and < > &
      }
      run = ++i;
      continue;
    }
    unsigned code = 0;
    const size_t len = validSequence(text, i, code);
    if (len == 0) {
      out.append("\\ufffd");
      run = ++i;
    } else if (code == 0x2028 || code == 0x2029) {
      appendUnicodeEscape(out, code);
      run = i += len;
    } else {
      out.append(text.data() + i, len);
      run = i += len;
    }
  }
  flush();
  out.push_back('"');
}

void AppendJSONNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Negative zero also compares equal to 0, so it is written as "0".
  if (v == 0) {
    out.push_back('0');
    return;
  }
  // The shortest round-trip digits in scientific form: "d.ddde±XX".
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string_view text(sci, static_cast<size_t>(res.ptr - sci));
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t ePos = text.find('e');
  char digits[24];
  size_t nDigits = 0;
  // The digits are collected without the point: "1.2345e+02" gives digits "12345" and exp 2.
  for (char c : text.substr(0, ePos)) {
    if (c != '.') digits[nDigits++] = c;
  }
  int exp = 0;
  // The '+' is skipped because from_chars does not accept a leading plus; a '-' is kept and
  // parsed.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(), exp);

  if (negative) out.push_back('-');
  const double mag = std::fabs(v);
  // For example, 1e21 gives "1e+21" and 1.5e-7 gives "1.5e-7".
  if (mag < 1e-6 || mag >= 1e21) {
    out.push_back(digits[0]);
    if (nDigits > 1) {
      out.push_back('.');
      out.append(digits + 1, nDigits - 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    char expBuf[8];
    auto e = std::to_chars(expBuf, expBuf + sizeof expBuf, exp < 0 ? -exp : exp);
    out.append(expBuf, static_cast<size_t>(e.ptr - expBuf));
    return;
  }
  // Plain notation: the decimal point sits after digit exp (0-based position
  // exp + 1), padding with zeros on either side.
  const int point = exp + 1;
  // 0.00123 has digits "123" and exp -3, so point is -2, giving "0." then "00" then "123".
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits, nDigits);
  } else if (static_cast<size_t>(point) >= nDigits) {
    out.append(digits, nDigits);
    out.append(static_cast<size_t>(point) - nDigits, '0');
  } else {
    // 123.45 has digits "12345" and exp 2, so point is 3, giving "123.45".
    out.append(digits, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits + point, nDigits - static_cast<size_t>(point));
  }
}

void JSONWriter::separate() {
  if (needComma_) out_.push_back(',');
  needComma_ = true;
}

JSONWriter& JSONWriter::BeginObject() {
  separate();
  out_.push_back('{');
  // The first member or element inside a new container gets no leading comma.
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::EndObject() {
  out_.push_back('}');
  // Setting the flag makes a sibling written after the closed container get a comma.
  needComma_ = true;
  return *this;
}

JSONWriter& JSONWriter::BeginArray() {
  separate();
  out_.push_back('[');
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::EndArray() {
  out_.push_back(']');
  needComma_ = true;
  return *this;
}

JSONWriter& JSONWriter::Key(std::string_view name) {
  separate();
  AppendJSONString(out_, name);
  out_.push_back(':');
  // The value after the ':' gets no comma; writing that value sets the flag again for the next
  // member.
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::Null() {
  separate();
  out_.append("null");
  return *this;
}

JSONWriter& JSONWriter::Bool(bool v) {
  separate();
  out_.append(v ? "true" : "false");
  return *this;
}

JSONWriter& JSONWriter::Int(int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
  return *this;
}

JSONWriter& JSONWriter::Uint(uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
  return *this;
}

JSONWriter& JSONWriter::Double(double v) {
  separate();
  AppendJSONNumber(out_, v);
  return *this;
}

JSONWriter& JSONWriter::String(std::string_view v) {
  separate();
  AppendJSONString(out_, v);
  return *this;
}

JSONWriter& JSONWriter::Raw(std::string_view json) {
  separate();
  // The text is appended without any check that it is valid JSON.
  out_.append(json);
  return *this;
}

}  // namespace crvn::util
