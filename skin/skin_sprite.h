#pragma once
// A still picture ("sprite") at its natural size; the control takes the picture's size.
#include "skin/skin_window_control.h"

class ISkinSprite : public ISkinable {};

class CSkinSprite final : public CSkinWindowControl<ISkinSprite> {
public:
    explicit CSkinSprite(const SkinContext& context);

    // Fails without a loadable "img". The element and profiles are kept for ReloadImages and
    // must outlive the control (the theme document does).
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    // Loads the picture again from the kept element (the language's image may differ). When that
    // fails the picture shown so far stays and the answer is false.
    bool ReloadImages() override;

    void Paint(gfx::CPainter& painter) override;

private:
    bool LoadImage(const tinyxml2::XMLElement& element);

    BitmapPtr img_;
    const tinyxml2::XMLElement* element_ = nullptr;
    const tinyxml2::XMLElement* profiles_ = nullptr;
};
