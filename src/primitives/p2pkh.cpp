/*
 * Builds, recognizes and unpacks the 25-byte pay-to-public-key-hash script: three opcode bytes,
 * the 20-byte hash, then two opcodes.
 */
#include "primitives/p2pkh.h"

#include <algorithm>

namespace crvn::primitives {

namespace {

constexpr uint8_t kOpDup = 0x76;
constexpr uint8_t kOpHash160 = 0xA9;
// This is the push of 20 bytes, which is why the hash starts at offset 3.
constexpr uint8_t kPush20 = 0x14;
constexpr uint8_t kOpEqualVerify = 0x88;
constexpr uint8_t kOpCheckSig = 0xAC;
constexpr size_t kHashAt = 3;

}  // namespace

Bytes P2PKHScript(const Hash20& pubKeyHash) {
  Bytes script;
  script.reserve(kP2PKHScriptSize);
  script.insert(script.end(), {kOpDup, kOpHash160, kPush20});
  script.insert(script.end(), pubKeyHash.begin(), pubKeyHash.end());
  script.insert(script.end(), {kOpEqualVerify, kOpCheckSig});
  return script;
}

bool IsP2PKHScript(ByteSpan script) {
  // The size test runs first, so the indexed reads never touch a shorter span. The 20 hash bytes
  // themselves are not checked.
  return script.size() == kP2PKHScriptSize && script[0] == kOpDup && script[1] == kOpHash160 &&
         script[2] == kPush20 && script[23] == kOpEqualVerify && script[24] == kOpCheckSig;
}

std::optional<Hash20> ExtractP2PKHHash(ByteSpan script) {
  if (!IsP2PKHScript(script)) return std::nullopt;
  Hash20 hash;
  std::copy_n(script.begin() + kHashAt, hash.size(), hash.begin());
  return hash;
}

}  // namespace crvn::primitives
