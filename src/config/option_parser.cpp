/*
 * Implements OptionSet. Registration stores a typed pointer to the field, with its help and
 * default text, in a name-sorted map. Parse walks the arguments and writes converted values
 * through those pointers, and Usage prints the map. Values are converted by the literal parsers,
 * so option errors carry those parsers' messages.
 */
#include "config/option_parser.h"

#include <fmt/format.h>

#include "config/literals.h"
#include "util/quote.h"

namespace crvn::config {

namespace {

ParseOutcome parseError(std::string message) {
  return {ParseOutcome::Kind::Error, std::move(message)};
}

bool isHelpName(std::string_view name) { return name == "h" || name == "help"; }

// The kind label printed in the usage listing.
const char* kindName(const std::variant<std::string*, bool*, int64_t*>& target) {
  if (std::holds_alternative<std::string*>(target)) return "text";
  if (std::holds_alternative<bool*>(target)) return "bool";
  return "integer";
}

// Stores text into the target, or returns why it cannot.
std::string assign(const std::variant<std::string*, bool*, int64_t*>& target, const std::string& text) {
  // Text values are stored verbatim, an empty string included.
  if (auto* s = std::get_if<std::string*>(&target)) {
    **s = text;
    return "";
  }
  if (auto* b = std::get_if<bool*>(&target)) {
    auto v = ParseBoolLiteral(text);
    if (!v) return "invalid syntax";
    **b = *v;
    return "";
  }
  auto v = ParseInt64Literal(text);
  // Integer failures pass on the literal parser's message, "invalid syntax" or "value out of
  // range".
  if (!v) return v.error().Message();
  *std::get<int64_t*>(target) = *v;
  return "";
}

}  // namespace

void OptionSet::Text(std::string name, std::string* target, std::string help) {
  // The default text is taken now, quoted, from the field's current value.
  options_.insert_or_assign(std::move(name), Option{target, std::move(help), util::QuoteText(*target)});
}

void OptionSet::Bool(std::string name, bool* target, std::string help) {
  options_.insert_or_assign(std::move(name), Option{target, std::move(help), *target ? "true" : "false"});
}

void OptionSet::Int64(std::string name, int64_t* target, std::string help) {
  options_.insert_or_assign(std::move(name), Option{target, std::move(help), std::to_string(*target)});
}

ParseOutcome OptionSet::Parse(std::span<const std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-", or any argument not starting with '-', ends parsing, as "--" does; the remaining
    // arguments are left unread.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    // Rejects forms such as "---x", "--=v" and "-=v".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return parseError(fmt::format("bad option syntax: {}", arg));
    }
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    bool joined = eq != std::string_view::npos;
    // A string_view lookup works because the map uses the transparent std::less<>.
    auto it = options_.find(name);
    if (it == options_.end()) {
      // The help names count only when no option is registered under them.
      if (isHelpName(name)) return {ParseOutcome::Kind::Help, ""};
      return parseError(fmt::format("unknown option: -{}", name));
    }
    const Option& opt = it->second;
    std::string value;
    if (joined) {
      value = body.substr(eq + 1);
    } else if (std::holds_alternative<bool*>(opt.target)) {
      // A bare boolean means true; "--mine false" leaves "false" as the next argument, which is no
      // option and stops parsing.
      value = "true";
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it holds, so "--data-dir --mine" sets the data
      // directory to "--mine".
      value = args[++i];
    } else {
      return parseError(fmt::format("option needs a value: -{}", name));
    }
    if (std::string why = assign(opt.target, value); !why.empty()) {
      return parseError(fmt::format("invalid value {} for option -{}: {}", util::QuoteText(value), name, why));
    }
  }
  return {};
}

std::string OptionSet::Usage() const {
  std::string out = "Usage: corvaned [options]\n\nOptions:\n";
  for (const auto& [name, opt] : options_) {
    // Each entry prints as "--name <kind>", then an indented line with the help and the default.
    fmt::format_to(std::back_inserter(out), "  --{} <{}>\n        {} (default: {})\n", name,
                   kindName(opt.target), opt.help, opt.defaultText);
  }
  return out;
}

}  // namespace crvn::config
