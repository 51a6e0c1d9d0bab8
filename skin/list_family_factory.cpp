/*
 * Maps the element names "combobox" and "listbox" to their skinned controls; any other name gives
 * null.
 */
#include "skin/skin_combo_box.h"
#include "skin/skin_factory.h"
#include "skin/skin_list_box.h"

SkinablePtr CreateListFamilyControl(std::string_view elementName, const SkinContext& context) {
    if (elementName == "combobox")
        return std::make_unique<CSkinComboBox>(context);
    if (elementName == "listbox")
        return std::make_unique<CSkinListBox>(context);
    return nullptr;
}
