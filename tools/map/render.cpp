/*
 * Turns a map into a PNG in two stages. RenderPng checks the scale and paints the whole picture in
 * memory, cells first and start marks over them; only then does it open the output and let
 * WritePng encode the rows. A refused scale therefore leaves an existing file untouched, while a
 * failed encoding removes the file.
 */
#include "map/render.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace maptool {

namespace {

struct Rgb {
    unsigned char r, g, b;
};

constexpr Rgb BLOCKED{64, 64, 64};
constexpr Rgb WALKABLE{150, 200, 120};
constexpr Rgb WALKABLE_OTHER{90, 140, 210};
constexpr Rgb RESOURCE{232, 190, 40};
constexpr Rgb RESOURCE_BLOCKED{150, 120, 30};
constexpr Rgb START{220, 30, 30};
constexpr int START_MARK_PIXELS = 5;

Rgb CellColour(const Cell& c) {
    // Tested before the plain blocked case, so a blocked resource cell keeps its own colour
    // instead of turning grey.
    if (c.cellKind == KIND_RESOURCE) return c.walkable == 0 ? RESOURCE_BLOCKED : RESOURCE;
    if (c.walkable == 0) return BLOCKED;
    return c.walkable == 1 ? WALKABLE : WALKABLE_OTHER;
}

// Clips the square to the image, so callers may pass corners outside it: x0 = -2 with side 5
// paints columns 0 to 2.
void PaintSquare(std::vector<Rgb>& image, int width, int height, int x0, int y0, int side, Rgb colour) {
    for (int y = std::max(0, y0); y < std::min(height, y0 + side); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x0 + side); ++x)
            image[static_cast<size_t>(y) * width + x] = colour;
}

bool WritePng(const std::vector<Rgb>& image, int width, int height, FILE* file, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "cannot start the PNG writer";
        return false;
    }
    // libpng reports errors by jumping back here with a nonzero result, so each png_ call below
    // needs this set up first. Both pointers are assigned before it and stay unchanged, which
    // keeps them valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "PNG write failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        auto* row = const_cast<png_bytep>(
            reinterpret_cast<const unsigned char*>(&image[static_cast<size_t>(y) * width]));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Integer division, then the clamp: a longer side of 300 gives 3, 40 gives 25 and is cut to 16,
// 2000 gives 0 and is raised to 1. The longer side must not be 0.
int DefaultScale(const Map& map) { return std::clamp(1000 / std::max(map.sizeX, map.sizeY), 1, 16); }

bool RenderPng(const Map& map, int scale, const std::string& path, std::string& error) {
    static_assert(sizeof(Rgb) == 3, "rows are handed to the PNG writer as packed RGB");
    // Multiplied in 64 bits so that a huge scale is refused rather than overflowing; past this
    // check both pixel sizes fit an int.
    if (scale < 1 || int64_t{scale} * std::max(map.sizeX, map.sizeY) > MAX_IMAGE_SIDE) {
        error = "scale " + std::to_string(scale) + " makes an image wider than " +
                std::to_string(MAX_IMAGE_SIDE) + " pixels or is below 1";
        return false;
    }
    const int width = map.sizeX * scale;
    const int height = map.sizeY * scale;
    std::vector<Rgb> image(static_cast<size_t>(width) * height);
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y)
            PaintSquare(image, width, height, x * scale, y * scale, scale, CellColour(map.at(x, y)));
    const int mark = std::max(scale, START_MARK_PIXELS);
    for (const Start& s : map.starts) {
        // At scale 16 the mark covers exactly its cell; at scale 1 it reaches two pixels beyond
        // the cell on each side.
        const int centreX = s.x * scale + scale / 2, centreY = s.y * scale + scale / 2;
        PaintSquare(image, width, height, centreX - mark / 2, centreY - mark / 2, mark, START);
    }

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WritePng(image, width, height, file, error);
    // fclose flushes buffered data, so a full disk may show only here. It runs first in the
    // condition to close the file after a failed WritePng too, whose message is then kept.
    if (std::fclose(file) != 0 && written) {
        error = path + ": write error";
        return false;
    }
    if (!written) std::remove(path.c_str());
    return written;
}

}  // namespace maptool
