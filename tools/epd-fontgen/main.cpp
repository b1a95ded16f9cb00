// epd-fontgen DIR: writes the label's seven fonts font.0.epd ... font.6.epd into DIR: five sizes
// of Clear Sans, DejaVu Sans Mono, and the icon font drawn here. The same FreeType gives the same
// bytes; the committed files keep the pictures fixed when FreeType changes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "IconFont.h"
#include "TextFont.h"

namespace {

struct TextFace {
    const char* file;
    unsigned px;
};

// Fonts 0 title, 1 subtitle, 2 body, 3 small, 4 tiny, 5 code; 6 is the icon font.
constexpr TextFace kFaces[] = {
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Bold.ttf", 24},
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Medium.ttf", 18},
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 14},
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 12},
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 10},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 12},
};

bool write(const std::string& path, const std::vector<uint8_t>& blob)
{
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
        if (!out.good()) {
            std::fprintf(stderr, "epd-fontgen: cannot write %s\n", part.c_str());
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "epd-fontgen: cannot replace %s\n", path.c_str());
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: epd-fontgen DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // Every font is rendered before any file is replaced, so a failure leaves the old set whole.
    std::vector<std::vector<uint8_t>> blobs;
    for (const TextFace& face : kFaces) {
        std::vector<uint8_t> blob;
        std::string error;
        if (!fontgen::renderTextFont(face.file, face.px, blob, error)) {
            std::fprintf(stderr, "epd-fontgen: %s\n", error.c_str());
            return 1;
        }
        blobs.push_back(std::move(blob));
    }
    blobs.push_back(fontgen::renderIconFont());
    for (size_t id = 0; id < blobs.size(); ++id)
        if (!write(dir + "/font." + std::to_string(id) + ".epd", blobs[id]))
            return 1;
    return 0;
}
