#pragma once
// Makes the control object for a page's child element by its name ("button", "text", ...).
#include <string_view>

#include "skin/skin_context.h"
#include "skin/skin_object.h"

// Null for a name no control answers to (comments and unknown elements are skipped).
SkinablePtr CreateSkinControl(std::string_view elementName, const SkinContext& context);

// Each control family makes the objects of its own element names and answers null for others.
SkinablePtr CreateButtonFamilyControl(std::string_view elementName, const SkinContext& context);
SkinablePtr CreateTextFamilyControl(std::string_view elementName, const SkinContext& context);
SkinablePtr CreateListFamilyControl(std::string_view elementName, const SkinContext& context);
