#include "skin/skin_factory.h"

SkinablePtr CreateListFamilyControl(std::string_view, const SkinContext&) {
    return nullptr;
}
