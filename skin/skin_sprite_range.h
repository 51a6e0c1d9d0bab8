#pragma once
// What the dialog's animation tick needs of a sprite range.
#include <cstdint>

#include "skin/skin_object.h"

class ISkinSpriteRange : public ISkinable {
public:
    // The dialog's animation counter, advanced by 8 on every tick.
    virtual void SetAnimationCounter(int32_t counter) = 0;
    // Whether the range has frames to show (only then is it repainted on a tick).
    virtual bool HasFrames() const = 0;
};
