/*
 * Path helpers for the configuration. They clean and join slash-separated paths lexically, find
 * the home directory from HOME or the password database, and expand a leading "~" and $NAME or
 * ${NAME} environment references. The default data directory is chosen from the first environment
 * source that is set.
 */
#include "config/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace crvn::config {

namespace {

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give "".
  return v ? std::string(v) : std::string();
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces $NAME and ${NAME} by the environment's values.
std::string expandEnv(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // A '$' as the last character is copied literally.
    if (s[i] != '$' || i + 1 == s.size()) {
      out.push_back(s[i++]);
      continue;
    }
    if (s[i + 1] == '{') {
      size_t close = s.find('}', i + 2);
      // An unclosed "${" or an empty "${}" is copied literally, one character at a time, so the
      // braces also reach the output.
      if (close == std::string_view::npos || close == i + 2) {
        out.push_back(s[i++]);
        continue;
      }
      // Inside braces, any characters up to the first '}' form the name.
      out += envOrEmpty(std::string(s.substr(i + 2, close - i - 2)).c_str());
      i = close + 1;
      continue;
    }
    size_t end = i + 1;
    while (end < s.size() && isNameChar(s[end])) ++end;
    // A '$' not followed by a letter, digit or underscore, as in "$-", stays literal.
    if (end == i + 1) {
      out.push_back(s[i++]);
      continue;
    }
    out += envOrEmpty(std::string(s.substr(i + 1, end - i - 1)).c_str());
    i = end;
  }
  return out;
}

std::optional<std::string> passwdHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the limit is indeterminate, so a 16384-byte buffer is used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The <= bound gives the text after the last slash its own pass; a trailing slash yields an
  // empty part, which is skipped.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Example: "a/../../b" drops a, then keeps the second ".." since nothing is left to drop,
      // giving "../b". In a rooted path such a ".." is discarded, so "/../x" becomes "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  // Two empty inputs give "", whereas CleanPath alone turns an empty path into ".".
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined.push_back('/');
  joined.append(b);
  return CleanPath(joined);
}

std::optional<std::string> HomeDir() {
  std::string home = envOrEmpty("HOME");
  // HOME wins over the password database entry.
  if (!home.empty()) return home;
  return passwdHome();
}

std::string defaultDataDir() {
  // The order is APPDATA, then USERPROFILE, then the home directory, and last a relative
  // ".corvaned" in the working directory.
  if (std::string appData = envOrEmpty("APPDATA"); !appData.empty()) return JoinPath(appData, "Corvaned");
  if (std::string profile = envOrEmpty("USERPROFILE"); !profile.empty()) return JoinPath(profile, ".corvaned");
  if (auto home = HomeDir()) return JoinPath(*home, ".corvaned");
  return ".corvaned";
}

std::string expandPath(std::string_view path) {
  // Only "~" or "~/" at the start expands; "~name" is left alone, and without a home directory the
  // tilde stays.
  if (path == "~" || path.starts_with("~/")) {
    if (auto home = HomeDir()) {
      if (path == "~") return *home;
      // Environment references are expanded after the home directory is joined in, so a '$' inside
      // the home path is expanded too.
      return expandEnv(JoinPath(*home, path.substr(2)));
    }
  }
  return expandEnv(path);
}

}  // namespace crvn::config
