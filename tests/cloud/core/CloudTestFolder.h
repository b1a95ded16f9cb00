// A fresh folder for one test, removed afterwards, with small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CloudTestFolder {
public:
    CloudTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-cloud-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~CloudTestFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    CloudTestFolder(const CloudTestFolder&) = delete;
    CloudTestFolder& operator=(const CloudTestFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes the file below the folder and returns its full path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string file = (std::filesystem::path(path_) / name).string();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return file;
    }

private:
    std::string path_;
};
