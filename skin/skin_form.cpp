/*
 * Builds one page of the dialog from its XML element. Load reads the common attributes and the
 * required "num", keeps the element, and sizes the page through LoadImages. It then asks the
 * control maker for one object per child element and keeps those that load. ReloadImages runs
 * LoadImages again on the kept element, restores a chosen size variant and then reloads every
 * control. SelectSize replaces the page's size, rect and alpha-derived shape with a plain
 * rectangle of the chosen variant.
 */
#include "skin/skin_form.h"

#include <algorithm>

CSkinForm::CSkinForm(const SkinContext& context, SkinFormSettings settings,
                     SkinControlMaker makeControl)
    : CSkinBase<ISkinForm>(SkinKind::kForm),
      context_(context),
      settings_(settings),
      makeControl_(std::move(makeControl)) {}

bool CSkinForm::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    // Read from the page's own element only; no profile is consulted.
    const std::optional<int32_t> num = ThemeInteger({&element, nullptr}, "num");
    if (!num)
        return false;
    id_ = *num;
    // Kept so that LoadImages, now and on every ReloadImages, can reread the attributes; it must
    // be set before LoadImages runs.
    element_ = &element;
    // Without a background the page keeps the rectangle of pt and size.
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    (void)LoadImages();

    // Cleared so that a repeated Load does not append a second set of controls.
    controls_.clear();
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // A missing maker or a null result skips the child; a control whose own Load fails is
        // dropped while the page still loads.
        SkinablePtr control = makeControl_ ? makeControl_(child->Name(), context_) : nullptr;
        if (control && control->Load(*child, profiles))
            controls_.push_back(std::move(control));
    }
    return true;
}

bool CSkinForm::LoadImages() {
    if (!element_ || !LoadContextImage(context_, element_, "img", background_) || !background_)
        return false;
    width_ = background_->Width();
    height_ = background_->Height();
    (void)LoadContextImage(context_, element_, "imgDown", downImage_);
    // A negative "down" is held at 0.
    down_ = std::max(0, ThemeInteger({element_, nullptr}, "down").value_or(0));
    sizes_ = ReadSizeVariants(*element_, width_, height_);
    // Back at the background's own size, so a variant chosen earlier no longer applies until
    // ReloadImages selects it again.
    selectedSize_ = -1;
    // Without useAlpha the region stays null after this reset.
    region.reset();
    if (settings_.useAlpha)
        (void)RegionFromAlpha(background_.get(), uint8_t(settings_.alphaSense), &region);
    // The top-left corner stays; only the size follows the background.
    rect = RectFromPointAndSize({rect.left, rect.top}, {width_, height_});
    return true;
}

void CSkinForm::OnRelease() {
    for (SkinablePtr& control : controls_)
        control->OnRelease();
}

bool CSkinForm::ReloadImages() {
    // Saved first because LoadImages sets selectedSize_ back to -1.
    const int32_t selected = selectedSize_;
    bool reloaded = LoadImages();
    // A page shown at a variant keeps it, so that its size still matches the window.
    if (reloaded && selected >= 0)
        SelectSize(selected);
    for (SkinablePtr& control : controls_)
        reloaded = control->ReloadImages() && reloaded;
    return reloaded;
}

ISkinable* CSkinForm::GetControl(uint32_t index) {
    return index < controls_.size() ? controls_[index].get() : nullptr;
}

void CSkinForm::SelectSize(int32_t index) {
    // A negative or too large index leaves size, rect and region untouched.
    if (index < 0 || size_t(index) >= sizes_.size())
        return;
    const ThemePair size = sizes_[size_t(index)];
    width_ = size.x;
    height_ = size.y;
    rect = RectFromPointAndSize({rect.left, rect.top}, size);
    // A rectangle of the variant's size replaces any alpha-derived shape.
    region = std::make_unique<CRegion>(RegionRect{0, 0, size.x, size.y});
    selectedSize_ = index;
}
