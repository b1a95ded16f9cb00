// A private keychain folder for one test: the stand-in's store is redirected there (also for
// child processes, through QUIVEN_KEYCHAIN_DIR) and removed afterwards.
#pragma once

#include "platform/security/KeychainLocation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// SetUp redirects the store before the test body runs, and TearDown undoes it in turn, so tests
// derived from this class start with an empty store.
class KeychainSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-keychain-XXXXXX").string();
        // mkdtemp writes the final name into its argument, hence a writable copy with its own
        // terminating zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        root_ = buffer.data();
        // Just a name inside root_: this folder is not created here.
        dir_ = root_ / "keychain";
        platform::security::setKeychainDirectory(dir_.string());
        setenv("QUIVEN_KEYCHAIN_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        // The redirection is lifted before the folder is removed.
        platform::security::setKeychainDirectory({});
        unsetenv("QUIVEN_KEYCHAIN_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path databasePath() const { return dir_ / "keychain.db"; }
    std::filesystem::path keyPath() const { return dir_ / "keychain.key"; }

    static std::string readFile(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Every byte the store keeps on disk: database, WAL, shared memory and key file.
    std::string storeBytes() const
    {
        // The folder's entries come in no fixed order, so the result suits a search for some bytes
        // but not a comparison of two snapshots.
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            all += readFile(entry.path());
        return all;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
};
