// The font generator gives the committed fonts byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "support/TestEnv.h"

namespace {

// Reads a file as raw bytes, so that each font made by the generator can be compared with the
// committed one. A file that cannot be opened gives an empty string, hence the check that the made
// font is not empty: two unreadable files would otherwise compare equal.
std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FontGen, RegeneratesTheCommittedFonts)
{
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's directory.
    fs::path out = fs::temp_directory_path() / ("epd-fontgen-" + std::to_string(getpid()));
    fs::create_directories(out);
    std::string command = std::string(quiven::test::requiredEnv("QUIVEN_EPD_FONTGEN")) + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::path committed = quiven::test::requiredEnv("QUIVEN_RESOURCES_DIR");
    for (int id = 0; id < 7; ++id) {
        std::string name = "font." + std::to_string(id) + ".epd";
        std::string made = slurp(out / name);
        EXPECT_FALSE(made.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
        EXPECT_TRUE(made == slurp(committed / name)) << name << " differs from the committed file";
    }
    fs::remove_all(out);
}
