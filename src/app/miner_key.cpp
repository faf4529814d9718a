/*
 * Resolves the miner's private key from caller-given hex or from a key file in the data directory,
 * creating the file when absent. Reading refuses symlinks, non-regular files and any group or
 * others access, reads a bounded amount and accepts only 64 hex digits after trailing whitespace.
 * Creation writes a fresh key with O_EXCL so no existing file is replaced, syncs the file and
 * directory, and removes the file on failure; buffers holding the key's hex are zeroed after use.
 */
#include "app/miner_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/hex.h"

namespace crvn::app {

namespace {

using util::Error;
using util::Result;

// A key file is 64 hex digits and a newline; anything much longer is not one.
constexpr size_t kMaxKeyFileBytes = 256;

Error errnoError(int code) { return Error::New(std::strerror(code)); }

// Closes the descriptor when it goes out of scope.
class FileHandle {
 public:
  // Takes ownership of fd; a negative value means there is nothing to close.
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close error, if any.
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Both callers check for exactly 32 bytes first; the copy itself does no length check.
Result<crypto::PrivateKey> keyFromBytes(const Bytes& bytes) {
  crypto::PrivateKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

Result<crypto::PrivateKey> decodeGivenKey(std::string_view hexKey) {
  auto bytes = util::HexDecode(hexKey);
  if (!bytes) return util::Wrap(bytes.error(), "decode miner key hex");
  if (bytes->size() != 32) {
    return Error::New(fmt::format("miner key must be 32 bytes, got {}", bytes->size()));
  }
  return keyFromBytes(*bytes);
}

Result<std::string> readBounded(int fd, const std::string& path) {
  std::string content;
  char buf[kMaxKeyFileBytes + 1];
  // The buffer is one byte over the limit, so content never exceeds 513 bytes: at most 256 held
  // plus one full read of 257, after which any file over 256 bytes fails below.
  while (content.size() <= kMaxKeyFileBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Wrap(errnoError(errno), fmt::format("read miner key file {}", path));
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  if (content.size() > kMaxKeyFileBytes) {
    return Error::New(fmt::format("miner key file {} is malformed: want 64 hex digits", path));
  }
  return content;
}

Result<crypto::PrivateKey> parseKeyFile(std::string content, const std::string& path) {
  while (!content.empty() && std::isspace(static_cast<unsigned char>(content.back()))) content.pop_back();
  auto bytes = content.size() == 64 ? util::HexDecode(content) : Result<Bytes>(Error::New("bad length"));
  // The hex text is zeroed once decoded, whether decoding succeeded or not.
  std::fill(content.begin(), content.end(), '\0');
  if (!bytes) return Error::New(fmt::format("miner key file {} is malformed: want 64 hex digits", path));
  return keyFromBytes(*bytes);
}

// Reads the key file; ENOENT is reported through *missing instead of as an error.
Result<crypto::PrivateKey> readKeyFile(const std::string& path, bool* missing) {
  *missing = false;
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) {
    int code = errno;
    // Only ENOENT counts as missing; any other open failure is returned as an error, and the
    // caller then generates no key.
    if (code == ENOENT) *missing = true;
    return util::Wrap(errnoError(code), fmt::format("open miner key file {}", path));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    return util::Wrap(errnoError(errno), fmt::format("stat miner key file {}", path));
  }
  if (!S_ISREG(st.st_mode)) return Error::New(fmt::format("miner key file {} is not a regular file", path));
  // Any permission bit for group or others, e.g. mode 0640, refuses the file.
  if ((st.st_mode & 077) != 0) {
    return Error::New(fmt::format("miner key file {} is readable by group or others (chmod 600 it)", path));
  }
  auto content = readBounded(file.get(), path);
  if (!content) return content.error();
  return parseKeyFile(std::move(*content), path);
}

Error writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError(errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes, syncs and closes the new file; removes it again on any failure so that
// no half-written key is left behind.
Error fillNewFile(FileHandle& file, const std::string& path, const crypto::PrivateKey& key) {
  std::string text = util::HexEncode(key) + "\n";
  Error err = writeAll(file.get(), text);
  // Zeroes the hex copy of the key whether or not the write succeeded.
  std::fill(text.begin(), text.end(), '\0');
  if (!err && ::fsync(file.get()) != 0) err = errnoError(errno);
  // The first error wins; a close failure is reported only when the write and the sync both
  // succeeded.
  if (file.Close() != 0 && !err) err = errnoError(errno);
  if (err) ::unlink(path.c_str());
  return util::Wrap(err, fmt::format("write miner key file {}", path));
}

void syncDir(const std::string& dir) {
  FileHandle d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the directory makes the new entry durable; a failure here is ignored.
  if (d.get() >= 0) ::fsync(d.get());
}

Result<crypto::PrivateKey> loadOrCreate(const std::string& dataDir, std::ostream& out) {
  const std::string path = (std::filesystem::path(dataDir) / kMinerKeyFileName).string();
  bool missing = false;
  auto existing = readKeyFile(path, &missing);
  if (!missing) return existing;

  auto pair = crypto::GenerateKeyPair();
  if (!pair) return util::Wrap(pair.error(), "generate miner key");
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return Error::New(fmt::format("create directory {} for the miner key: {}", dataDir, ec.message()));

  // O_EXCL fails when the file already exists, so a file created since the read is never
  // overwritten; 0600 satisfies the reader's mode check.
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) {
    int code = errno;
    // Another process created the file between the read and this open, so its key is read instead.
    if (code == EEXIST) return readKeyFile(path, &missing);  // another process created it meanwhile
    return util::Wrap(errnoError(code), fmt::format("create miner key file {}", path));
  }
  if (Error err = fillNewFile(file, path, pair->priv)) return err;
  syncDir(dataDir);

  // Only the public key and the path are printed, never the private key.
  out << "Miner public key:            " << util::HexEncode(pair->pub) << "\n"
      << "Miner private key saved to:  " << path << "\n"
      << "IMPORTANT: Back up the key file above \xE2\x80\x94 it receives all mining rewards!\n\n";
  out.flush();
  return pair->priv;
}

}  // namespace

Result<crypto::PrivateKey> resolveMinerKey(std::string_view hexKey, const std::string& dataDir,
                                           std::ostream& out) {
  // Any non-empty hex wins, and the data directory is not touched.
  if (!hexKey.empty()) return decodeGivenKey(hexKey);
  return loadOrCreate(dataDir, out);
}

}  // namespace crvn::app
