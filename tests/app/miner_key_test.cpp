/*
 * Tests resolveMinerKey, which takes a hex key, a data directory and an output stream and returns
 * the 32-byte key or an Error. When a hex key is given it is decoded, and nothing is written to
 * the stream or the disk. With an empty hex, miner.key in the data directory is read. On the first
 * run that file is created with mode 0600 and holds the hex followed by a newline, and the public
 * key and the file path are printed. Errors about the file name its path. MinerKeyFileTest gives
 * each test a fresh temporary root whose testnet subdirectory serves as the data directory.
 */
#include "app/miner_key.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crypto/keys.h"
#include "util/hex.h"

namespace crvn::app {
namespace {

namespace fs = std::filesystem;

// This is 32 bytes as 64 lowercase hex digits, each byte distinct, so any change in byte order or
// case shows in a comparison.
const std::string kKeyHex = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

TEST(ResolveMinerKey, GivenKey) {
  struct Case {
    std::string hex;
    std::string error;  // empty when the key is valid
  };
  const Case cases[] = {
      {kKeyHex, ""},
      {"0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", ""},
      {kKeyHex.substr(0, 62), "miner key must be 32 bytes, got 31"},
      {kKeyHex + "21", "miner key must be 32 bytes, got 33"},
      {kKeyHex.substr(0, 63), "decode miner key hex: odd length hex string"},
      {"zz" + kKeyHex.substr(2), "decode miner key hex: invalid hex character"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // The data directory here is a path that is never created. The check after the loop proves
    // that a given key never touches the disk.
    auto key = resolveMinerKey(c.hex, "/nonexistent/never-created", out);
    EXPECT_EQ(out.str(), "") << c.hex;
    if (c.error.empty()) {
      ASSERT_TRUE(key.ok()) << c.hex << ": " << key.error().Message();
      // The upper-case row decodes to the same bytes, and HexEncode gives lower case back, so
      // every valid row compares equal to kKeyHex.
      EXPECT_EQ(util::HexEncode(*key), kKeyHex);
    } else {
      ASSERT_FALSE(key.ok()) << c.hex;
      // Only the prefix is compared, because a decode error may carry more detail after it.
      EXPECT_TRUE(key.error().Message().starts_with(c.error)) << key.error().Message();
    }
  }
  EXPECT_FALSE(fs::exists("/nonexistent/never-created"));
}

// A fresh temporary directory whose "testnet" subdirectory does not exist yet.
class MinerKeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "crvn-minerkey-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which needs a writable buffer. It returns null on
    // failure.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // SetUp does not create dataDir_. The generating test therefore relies on resolveMinerKey to
    // create the directory itself.
    dataDir_ = (root_ / "testnet").string();
    keyPath_ = (root_ / "testnet" / "miner.key").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The ofstream is a temporary, so it is flushed and closed at the end of its statement, before
  // permissions sets the mode under test.
  void writeKeyFile(const std::string& content, fs::perms mode) {
    fs::create_directories(dataDir_);
    std::ofstream(keyPath_, std::ios::binary) << content;
    fs::permissions(keyPath_, mode);
  }

  fs::path root_;
  std::string dataDir_;
  std::string keyPath_;
};

TEST_F(MinerKeyFileTest, GeneratesOnceThenReadsBack) {
  std::ostringstream first;
  auto key = resolveMinerKey("", dataDir_, first);
  ASSERT_TRUE(key.ok()) << key.error().Message();
  const std::string privHex = util::HexEncode(*key);

  // Only the permission bits are compared, and they must be exactly owner read and write.
  struct stat st {};
  ASSERT_EQ(stat(keyPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(keyPath_);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, privHex + "\n");

  auto pub = crypto::PubKeyFromPrivKey(*key);
  ASSERT_TRUE(pub.ok());
  EXPECT_EQ(first.str(), "Miner public key:            " + util::HexEncode(*pub) + "\n" +
                             "Miner private key saved to:  " + keyPath_ + "\n" +
                             "IMPORTANT: Back up the key file above \xE2\x80\x94 it receives all mining rewards!\n\n");
  // The private key appears only in the file and never in what is printed.
  EXPECT_EQ(first.str().find(privHex), std::string::npos);

  std::ostringstream second;
  auto again = resolveMinerKey("", dataDir_, second);
  ASSERT_TRUE(again.ok()) << again.error().Message();
  // A second call reads the same key back and prints nothing, so the message appears only when the
  // key is generated.
  EXPECT_EQ(*again, *key);
  EXPECT_EQ(second.str(), "");
}

TEST_F(MinerKeyFileTest, ReadsHandWrittenFile) {
  // Trailing spaces, CR and blank lines are accepted, and so is an owner-read-only mode. A leading
  // space is refused, as a later row shows.
  writeKeyFile(kKeyHex + " \r\n\n", fs::perms::owner_read);
  std::ostringstream out;
  auto key = resolveMinerKey("", dataDir_, out);
  ASSERT_TRUE(key.ok()) << key.error().Message();
  EXPECT_EQ(util::HexEncode(*key), kKeyHex);
  EXPECT_EQ(out.str(), "");
}

TEST_F(MinerKeyFileTest, RejectsBadFilesNamingThem) {
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    std::string content;
    fs::perms mode;
    std::string error;  // follows "miner key file <path> "
  };
  // Every length or character problem gives the same message. This includes empty content, 62 or
  // 66 digits, a non-hex digit, a leading space and 100000 characters. Any group or others bit is
  // refused, even others_write alone, with the "readable" message.
  const Case cases[] = {
      {"", ownerOnly, "is malformed: want 64 hex digits"},
      {kKeyHex.substr(0, 62) + "\n", ownerOnly, "is malformed: want 64 hex digits"},
      {kKeyHex + "00\n", ownerOnly, "is malformed: want 64 hex digits"},
      {"g" + kKeyHex.substr(1), ownerOnly, "is malformed: want 64 hex digits"},
      {" " + kKeyHex, ownerOnly, "is malformed: want 64 hex digits"},
      {std::string(100000, 'a'), ownerOnly, "is malformed: want 64 hex digits"},
      {kKeyHex + "\n", ownerOnly | fs::perms::group_read | fs::perms::others_read,
       "is readable by group or others (chmod 600 it)"},
      {kKeyHex + "\n", ownerOnly | fs::perms::others_write, "is readable by group or others (chmod 600 it)"},
  };
  for (const auto& c : cases) {
    // Each row overwrites the same file. The owner write bit in every mode lets the next row write
    // it again.
    writeKeyFile(c.content, c.mode);
    std::ostringstream out;
    auto key = resolveMinerKey("", dataDir_, out);
    ASSERT_FALSE(key.ok()) << c.content.substr(0, 80);
    EXPECT_EQ(key.error().Message(), "miner key file " + keyPath_ + " " + c.error);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(MinerKeyFileTest, RejectsDirectoryInPlaceOfFile) {
  // This makes miner.key a directory, so reading it must fail with a message that contains its
  // path.
  fs::create_directories(keyPath_);
  std::ostringstream out;
  auto key = resolveMinerKey("", dataDir_, out);
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.error().Message().find(keyPath_), std::string::npos) << key.error().Message();
}

}  // namespace
}  // namespace crvn::app
