/*
 * Builds Error values as immutable shared nodes. New makes a node without a cause. Wrap makes a
 * node whose message prefixes the inner one and whose cause is the inner node itself. Is follows
 * the cause links, comparing node identity.
 */
#include "util/error.h"

namespace crvn::util {

namespace {
const std::string kEmpty;
}

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr}));
}

const std::string& Error::Message() const { return node_ ? node_->message : kEmpty; }

Error Error::Cause() const { return node_ ? Error(node_->cause) : Error(); }

Error Wrap(const Error& inner, std::string_view words) {
  if (!inner) return Error();
  std::string message;
  message.reserve(words.size() + 2 + inner.Message().size());
  // For example, words "load block" over "not found" give "load block: not found".
  message.append(words).append(": ").append(inner.Message());
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), inner.node_}));
}

bool Is(const Error& err, const Error& target) {
  if (!target) return false;
  for (Error e = err; e; e = e.Cause()) {
    if (e.SameAs(target)) return true;
  }
  return false;
}

}  // namespace crvn::util
