#pragma once
// The JSON-RPC error record and the codes the node answers with.
#include <optional>
#include <string>

namespace crvn::rpc {

inline constexpr int kParseError = -32700;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kTxNotFound = -5;
inline constexpr int kBlockRejected = -25;
inline constexpr int kTxRejected = -26;

struct rpcError {
  int Code = 0;
  std::string Message;
};

// A new error with the code and message; never fails.
inline rpcError newRPCError(int code, std::string message) { return {code, std::move(message)}; }

// A method's answer: the result as JSON text, or an error.
struct Reply {
  std::string Result = "null";
  std::optional<rpcError> Error;

  static Reply Ok(std::string json) { return Reply{std::move(json), std::nullopt}; }
  static Reply Fail(int code, std::string message) {
    return Reply{"null", newRPCError(code, std::move(message))};
  }
};

}  // namespace crvn::rpc
