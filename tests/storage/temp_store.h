/*
 * Test fixture giving each test an engine opened on its own temporary directory. StoreTest opens
 * it in SetUp, and Reopen closes and reopens it on the same directory so a test can check what
 * persists. Members are destroyed in reverse order, so db_ closes before dir_ removes the
 * directory.
 */
#pragma once
// A fresh store in its own temporary directory, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "storage/engine_db.h"

namespace crvn::storage {

class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing six X's in place, so it needs this writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "crvn-store-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would be a second owner deleting the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  // Closes the current handle, if any, and opens the directory again.
  void Reopen() {
    // The old handle is released before the same directory is opened a second time.
    db_.reset();
    auto opened = OpenEngine(dir_.Path());
    // A failed ASSERT returns from Reopen early, leaving db_ null.
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    db_ = std::move(opened).value();
  }

  void PutOK(std::string_view key, std::string_view value) {
    // Put's result converts to false on success, so any error fails the test and prints the key.
    ASSERT_FALSE(db_->Put(AsBytes(key), AsBytes(value))) << key;
  }

  TempDir dir_;
  std::unique_ptr<EngineDB> db_;
};

inline std::string AsText(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace crvn::storage
