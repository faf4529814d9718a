#pragma once
// Double-quoted text with escapes, for names and values shown in messages.

#include <string>
#include <string_view>

namespace crvn::util {

// The text in double quotes: '"' and '\' are escaped with a backslash, the usual
// control characters as \n \t \r \a \b \f \v, other control bytes and bytes that are
// not part of valid UTF-8 as \xNN; valid multi-byte UTF-8 is kept as it is.
// Never fails.
std::string QuoteText(std::string_view text);

}  // namespace crvn::util
