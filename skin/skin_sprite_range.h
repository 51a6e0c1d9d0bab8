#pragma once
#include <cstdint>

#include "skin/skin_object.h"

class ISkinSpriteRange : public ISkinable {
public:
    virtual void SetAnimationCounter(int32_t counter) = 0;
    virtual bool HasFrames() const = 0;
};
