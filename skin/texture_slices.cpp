/*
 * Finds a texture's frames by connected-component labelling in three raster passes. The first
 * gives each non-background pixel a provisional label from its left or upper neighbour and records
 * merges in a parent array. The second gathers each root's bounding box. The third copies each
 * labelled pixel into the frame of its root, placed by that box's origin.
 */
#include "skin/texture_slices.h"

#include <algorithm>
#include <cstring>

namespace {

// Labels a raster pass may hand out; 0 means background.
constexpr int kMaxLabels = 255;

uint32_t PixelValue(const CBitmap& bitmap, int32_t x, int32_t y) {
    // The memcpy reads the pixel's four bytes without assuming alignment; only equality with the
    // background matters, so byte order does not.
    uint32_t value = 0;
    std::memcpy(&value, bitmap.Pixel(x, y), sizeof value);
    return value;
}

int Root(const std::vector<int>& parent, int label) {
    while (parent[size_t(label)] != label)
        label = parent[size_t(label)];
    return label;
}

struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool used = false;
    void Add(int32_t x, int32_t y) {
        if (!used) {
            *this = {x, y, x + 1, y + 1, true};
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
};

}  // namespace

std::vector<BitmapPtr> SliceTexture(const CBitmap& texture) {
    const int32_t width = texture.Width();
    const int32_t height = texture.Height();
    const uint32_t background = PixelValue(texture, 0, 0);
    std::vector<uint8_t> labels(size_t(width) * size_t(height), 0);
    // Entry 0 stands for the background, so labels start at 1 and index parent directly.
    std::vector<int> parent{0};
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return labels[size_t(y) * width + x]; };

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (PixelValue(texture, x, y) == background)
                continue;
            const int left = x > 0 ? at(x - 1, y) : 0;
            const int up = y > 0 ? at(x, y - 1) : 0;
            if (left == 0 && up == 0) {
                // Labels are stored in one byte, so a 256th provisional label fails the whole cut
                // rather than wrapping to 0 or to a label already in use.
                if (int(parent.size()) > kMaxLabels)
                    return {};
                at(x, y) = uint8_t(parent.size());
                parent.push_back(int(parent.size()));
                continue;
            }
            if (left != 0 && up != 0 && left != up) {
                const int a = Root(parent, left);
                const int b = Root(parent, up);
                // The larger root is hung under the smaller, so each blob's root is its smallest
                // label, the one its first pixel received.
                parent[size_t(std::max(a, b))] = std::min(a, b);
            }
            // When both neighbours are set, the left label is kept; the merge above has already
            // joined the two.
            at(x, y) = uint8_t(left != 0 ? left : up);
        }
    }

    // Roots in label order are the frames in the raster order of their first pixel.
    std::vector<int> frameOf(parent.size(), -1);
    std::vector<Box> boxes;
    for (size_t label = 1; label < parent.size(); ++label) {
        if (Root(parent, int(label)) == int(label)) {
            frameOf[label] = int(boxes.size());
            boxes.emplace_back();
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (at(x, y) != 0)
                boxes[size_t(frameOf[size_t(Root(parent, at(x, y)))])].Add(x, y);
        }
    }

    std::vector<BitmapPtr> frames;
    for (const Box& box : boxes) {
        BitmapPtr frame = CBitmap::Create(box.right - box.left, box.bottom - box.top);
        if (!frame)
            return {};
        frames.push_back(std::move(frame));
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (at(x, y) == 0)
                continue;
            const size_t index = size_t(frameOf[size_t(Root(parent, at(x, y)))]);
            const Box& box = boxes[index];
            std::memcpy(frames[index]->Pixel(x - box.left, y - box.top), texture.Pixel(x, y),
                        CBitmap::kBytesPerPixel);
        }
    }
    return frames;
}
