#pragma once
// Error values: a message plus an optional wrapped cause. No exception crosses a
// component boundary; an operation that can fail returns an Error or a Result<T>.

#include <memory>
#include <string>
#include <string_view>

namespace crvn::util {

// An Error is either empty (no error) or holds a message and an optional cause.
// Copies share the same node, so a sentinel keeps its identity when returned and
// wrapped: Is(Wrap(ErrNotFound, "load block"), ErrNotFound) is true.
class Error {
 public:
  Error() = default;

  // A new error with the given message and no cause.
  static Error New(std::string message);

  // True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }

  // The full message ("" for an empty Error).
  const std::string& Message() const;

  // The wrapped cause; an empty Error when there is none.
  Error Cause() const;

  // True when both refer to the very same error value (not merely equal text).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  friend Error Wrap(const Error& inner, std::string_view words);

  std::shared_ptr<const Node> node_;
};

// Puts the layer's words, a colon and a blank in front of inner's message and keeps
// inner reachable as the cause. Wrapping an empty Error returns an empty Error.
Error Wrap(const Error& inner, std::string_view words);

// True when err or any error in its cause chain is target (identity, not text).
// False when either is empty.
bool Is(const Error& err, const Error& target);

}  // namespace crvn::util
