#include "skin/texture_slices.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Union-find over the provisional labels; label 0 is the background.
class LabelSets {
public:
    LabelSets() { parent_[0] = 0; }

    // A fresh label, or 0 when they are used up.
    uint8_t Make() {
        if (count_ >= kMaxTextureLabels)
            return 0;
        ++count_;
        parent_[size_t(count_)] = uint8_t(count_);
        return uint8_t(count_);
    }
    uint8_t Root(uint8_t label) {
        while (parent_[label] != label) {
            parent_[label] = parent_[parent_[label]];
            label = parent_[label];
        }
        return label;
    }
    // Joins two sets under the smaller root, so that a blob keeps the label of its first pixel.
    uint8_t Join(uint8_t a, uint8_t b) {
        const uint8_t ra = Root(a);
        const uint8_t rb = Root(b);
        const uint8_t low = std::min(ra, rb);
        parent_[std::max(ra, rb)] = low;
        return low;
    }
    int32_t Count() const { return count_; }

private:
    std::array<uint8_t, kMaxTextureLabels + 1> parent_{};
    int32_t count_ = 0;
};

uint32_t PixelValue(const CBitmap& bitmap, int32_t x, int32_t y) {
    uint32_t value;
    std::memcpy(&value, bitmap.Pixel(x, y), sizeof value);
    return value;
}

}  // namespace

std::vector<BitmapPtr> SliceTexture(const CBitmap& texture) {
    const int32_t width = texture.Width();
    const int32_t height = texture.Height();
    const uint32_t background = PixelValue(texture, 0, 0);
    std::vector<uint8_t> labels(size_t(width) * size_t(height), 0);
    LabelSets sets;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (PixelValue(texture, x, y) == background)
                continue;
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            const uint8_t left = x > 0 ? labels[at - 1] : 0;
            const uint8_t up = y > 0 ? labels[at - size_t(width)] : 0;
            uint8_t label;
            if (left && up)
                label = left == up ? left : sets.Join(left, up);
            else if (left || up)
                label = left ? left : up;
            else if ((label = sets.Make()) == 0)
                return {};
            labels[at] = label;
        }
    }

    // Components numbered in label order: a root comes before every label joined under it.
    std::array<int32_t, kMaxTextureLabels + 1> component{};
    std::vector<RegionRect> boxes;
    for (int32_t label = 1; label <= sets.Count(); ++label) {
        const uint8_t root = sets.Root(uint8_t(label));
        if (root == label) {
            component[size_t(label)] = int32_t(boxes.size());
            boxes.push_back({INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
        } else {
            component[size_t(label)] = component[root];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t label = labels[size_t(y) * size_t(width) + size_t(x)];
            if (!label)
                continue;
            RegionRect& box = boxes[size_t(component[label])];
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }

    std::vector<BitmapPtr> frames;
    for (const RegionRect& box : boxes)
        frames.push_back(CBitmap::Create(box.Width(), box.Height()));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t label = labels[size_t(y) * size_t(width) + size_t(x)];
            if (!label)
                continue;
            const size_t index = size_t(component[label]);
            const RegionRect& box = boxes[index];
            std::memcpy(frames[index]->Pixel(x - box.left, y - box.top), texture.Pixel(x, y),
                        CBitmap::kBytesPerPixel);
        }
    }
    return frames;
}
