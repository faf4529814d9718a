#pragma once
// Data-directory paths: the platform default, ~ and $NAME expansion, joining.

#include <optional>
#include <string>
#include <string_view>

namespace crvn::config {

// Lexically cleans a '/'-separated path: no doubled separators, no "." elements,
// ".." resolved where it can be, no trailing separator. "" becomes ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with '/' and cleans the result; "" when every
// element is empty.
std::string JoinPath(std::string_view a, std::string_view b);

// The user's home directory: $HOME when non-empty, else the password database entry
// of the current user; nullopt when neither gives one.
std::optional<std::string> HomeDir();

// The default data directory: $APPDATA/Corvaned, else $USERPROFILE/.corvaned, else
// <home>/.corvaned, else the relative ".corvaned". Never fails.
std::string defaultDataDir();

// "~" alone becomes the home directory; a leading "~/" is replaced by the home
// directory; then $NAME and ${NAME} are replaced by the variable's value (empty when
// unset). Any other text, %NAME% included, stays; without a home directory the "~"
// stays too. Never fails.
std::string expandPath(std::string_view path);

}  // namespace crvn::config
