/*
 * Shows one picture read from the element's "img". Loading sizes the control to it, and painting
 * blends it unscaled at the window's origin. The kept element lets ReloadImages read the picture
 * again later.
 */
#include "skin/skin_sprite.h"

CSkinSprite::CSkinSprite(const SkinContext& context)
    : CSkinWindowControl<ISkinSprite>(SkinKind::kSprite, context) {}

bool CSkinSprite::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) {
    element_ = &element;
    profiles_ = profiles;
    LoadCommonAttributes(element);
    return LoadImage(element);
}

bool CSkinSprite::LoadImage(const tinyxml2::XMLElement& element) {
    BitmapPtr img;
    if (!LoadContextImage(context_, &element, "img", img) || !img)
        return false;
    img_ = std::move(img);
    SizeToImage(*img_);
    return true;
}

// Only the picture is read again: position and visibility may have changed since the load.
bool CSkinSprite::ReloadImages() {
    if (!element_)
        return false;
    const ThemeRect before = rect;
    if (!LoadImage(*element_))
        return false;
    // Only a new size moves the window; SizeToImage keeps the origin.
    if (rect != before)
        FollowRect();
    Repaint();
    return true;
}

void CSkinSprite::Paint(gfx::CPainter& painter) {
    if (img_)
        (void)painter.BlendAt(0, 0, *img_);
}
