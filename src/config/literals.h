#pragma once
// The value syntax of command-line options: booleans and signed 64-bit integers.

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace crvn::config {

// The truth value of 1 t T true TRUE True (true) or 0 f F false FALSE False (false);
// nullopt for any other text.
std::optional<bool> ParseBoolLiteral(std::string_view text);

// An optionally signed integer literal: decimal, 0x/0X hex, 0o/0O or a bare leading 0
// octal, 0b/0B binary; a single underscore may stand between two digits or between a
// base prefix and a digit. Fails with "invalid syntax" for anything else and with
// "value out of range" when the value does not fit a signed 64-bit integer.
util::Result<int64_t> ParseInt64Literal(std::string_view text);

}  // namespace crvn::config
