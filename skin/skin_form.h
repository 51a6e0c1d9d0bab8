#pragma once
// A page of the dialog: its background (which also gives the window its shape and size), its size
// variants and its controls. A page has no window of its own; the dialog shows it.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "skin/skin_base.h"
#include "skin/skin_context.h"

class ISkinForm : public ISkinable {
public:
    // The page identifier ("num").
    virtual int32_t GetId() const = 0;
    // Null when the page has no background.
    virtual const CBitmap* GetBackground() const = 0;
    virtual uint32_t GetControlCount() const = 0;
    // Null when the index is out of range.
    virtual ISkinable* GetControl(uint32_t index) = 0;
    // Makes a size variant current (size, rect and a plain rectangular shape); an index that
    // addresses no variant changes nothing.
    virtual void SelectSize(int32_t index) = 0;
    virtual const CBitmap* GetDownImage() const = 0;
    // Height of the bottom strip of the background kept at the bottom of a smaller size.
    virtual int32_t GetDownHeight() const = 0;
    virtual ThemePair GetSize() const = 0;
};

// Makes the control object of a page's child element; null skips the element.
using SkinControlMaker = std::function<SkinablePtr(std::string_view, const SkinContext&)>;

// The dialog-wide values a page reads while it loads its images.
struct SkinFormSettings {
    bool useAlpha = true;
    int32_t alphaSense = kDefaultAlphaSense;
};

class CSkinForm final : public CSkinBase<ISkinForm> {
public:
    // `context` must outlive the page. The element given to Load is kept for ReloadImages, so
    // its document must outlive the page too.
    CSkinForm(const SkinContext& context, SkinFormSettings settings, SkinControlMaker makeControl);

    // Fails only without a "num".
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    void OnRelease() override;
    // The page's images again (the selected size variant stays), then every control's.
    bool ReloadImages() override;

    int32_t GetId() const override { return id_; }
    const CBitmap* GetBackground() const override { return background_.get(); }
    uint32_t GetControlCount() const override { return uint32_t(controls_.size()); }
    ISkinable* GetControl(uint32_t index) override;
    void SelectSize(int32_t index) override;
    const CBitmap* GetDownImage() const override { return downImage_.get(); }
    int32_t GetDownHeight() const override { return down_; }
    ThemePair GetSize() const override { return {width_, height_}; }

private:
    // The background, down image, strip height, size variants and shape; false without a
    // usable background.
    bool LoadImages();

    const SkinContext& context_;
    SkinFormSettings settings_;
    SkinControlMaker makeControl_;
    std::vector<ThemePair> sizes_;
    BitmapPtr background_;
    BitmapPtr downImage_;
    const tinyxml2::XMLElement* element_ = nullptr;
    int32_t down_ = 0;
    int32_t id_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t selectedSize_ = -1;  // the variant made current, -1 for the background's size
    std::vector<SkinablePtr> controls_;
};
