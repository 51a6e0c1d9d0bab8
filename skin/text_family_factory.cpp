#include "skin/skin_factory.h"

SkinablePtr CreateTextFamilyControl(std::string_view, const SkinContext&) {
    return nullptr;
}
