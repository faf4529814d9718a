#pragma once
// The command-line option parser. An option is -name or --name; its value follows
// joined by '=' or as the next argument. A boolean takes a value only when joined
// (a bare --mine is true). "--" ends the options, and parsing stops at the first
// argument that is not an option ("-" alone is not one); the rest is ignored.
// -h, -help, --h and --help ask for the usage listing.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace crvn::config {

// What a parse produced: success, a request for help, or an error with its message.
struct ParseOutcome {
  enum class Kind { Ok, Help, Error };
  Kind kind = Kind::Ok;
  std::string message;  // set for Kind::Error
};

class OptionSet {
 public:
  // Bind an option to a field; the field's current value is the default shown in the
  // listing. The target must outlive the OptionSet. Registering a name twice
  // replaces the earlier binding.
  void Text(std::string name, std::string* target, std::string help);
  void Bool(std::string name, bool* target, std::string help);
  void Int64(std::string name, int64_t* target, std::string help);

  // Parses the arguments (without the program name), writing each given value into
  // its field; a later occurrence of an option wins. On an error the fields set so
  // far keep their new values and the outcome carries the message.
  ParseOutcome Parse(std::span<const std::string> args);

  // The usage listing: options sorted by name, each with its value kind, help text
  // and default.
  std::string Usage() const;

 private:
  using Target = std::variant<std::string*, bool*, int64_t*>;
  struct Option {
    Target target;
    std::string help;
    std::string defaultText;
  };

  std::map<std::string, Option, std::less<>> options_;
};

}  // namespace crvn::config
