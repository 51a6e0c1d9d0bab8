/*
 * Maps the "func" name a theme gives a control to its numeric identifier through a table sorted by
 * name. A check evaluated at compile time stops the build if any neighbouring pair of names is out
 * of order or equal, and that is what lets ControlIdFromName use a binary search. lower_bound
 * finds the first row whose name is not less than the one asked for. Only an exact match returns
 * that row's id; every other name returns kNoControlId.
 */
#include "skin/control_ids.h"

#include <algorithm>
#include <array>

namespace {

// One table row; name views a string literal, which lives for the whole program, so the view never
// dangles.
struct ControlName {
    std::string_view name;
    int32_t id;
};

// Sorted by name for the binary search below.
constexpr std::array kControlNames = {
    ControlName{"agree", 12348},
    ControlName{"applyupdate_info", 12414},
    ControlName{"back", 12349},
    ControlName{"back_extapp", 12383},
    ControlName{"back_icons", 12379},
    ControlName{"button_extapp_help_1", 12386},
    ControlName{"button_extapp_help_2", 12387},
    ControlName{"button_extapp_help_3", 12388},
    ControlName{"button_lang1", 12371},
    ControlName{"button_lang2", 12372},
    ControlName{"button_lang3", 12373},
    ControlName{"button_lang4", 12374},
    ControlName{"button_lang5", 12375},
    ControlName{"button_lang6", 12376},
    ControlName{"button_lang7", 12377},
    ControlName{"button_lang8", 12378},
    ControlName{"cancelUninstall", 12400},
    ControlName{"cancel_destfolder", 12392},
    ControlName{"cancel_download", 12393},
    ControlName{"cancel_extapp", 12385},
    ControlName{"cancel_firstpage", 12395},
    ControlName{"cancel_icons", 12381},
    ControlName{"cancel_progress", 12394},
    ControlName{"caption", 12425},
    ControlName{"change_folder", 12396},
    ControlName{"checkbox_extapp_1", 12389},
    ControlName{"checkbox_extapp_2", 12390},
    ControlName{"checkbox_extapp_3", 12391},
    ControlName{"checkbox_guest", 12397},
    ControlName{"checkbox_icon_desktop", 12401},
    ControlName{"checkbox_icon_programs", 12402},
    ControlName{"checkbox_icon_startmenu", 12403},
    ControlName{"close", 12345},
    ControlName{"close_uninstall", 12346},
    ControlName{"disagree", 12347},
    ControlName{"download_info", 12410},
    ControlName{"download_progress", 12412},
    ControlName{"download_speed_info", 12450},
    ControlName{"errors", 12408},
    ControlName{"firstpage_info", 12416},
    ControlName{"folder", 12409},
    ControlName{"headline_dest_info", 12428},
    ControlName{"headline_download_info", 12429},
    ControlName{"headline_download_launch_info", 12430},
    ControlName{"headline_extapp_info", 12434},
    ControlName{"headline_firstpage_info", 12435},
    ControlName{"headline_icons_info", 12427},
    ControlName{"headline_progress_info", 12433},
    ControlName{"headline_terms_info", 12426},
    ControlName{"headline_uninstall_close_info", 12432},
    ControlName{"headline_uninstall_info", 12431},
    ControlName{"language", 12370},
    ControlName{"launch", 12398},
    ControlName{"launching_info", 12415},
    ControlName{"mblistbox", 12404},
    ControlName{"mblistbox_error", 12405},
    ControlName{"mblistbox_sprite_error", 12406},
    ControlName{"mbox_cancel", 12421},
    ControlName{"mbox_edit", 12422},
    ControlName{"mbox_link", 12423},
    ControlName{"mbox_no", 12418},
    ControlName{"mbox_ok", 12419},
    ControlName{"mbox_retry", 12420},
    ControlName{"mbox_text_edit_caption", 12424},
    ControlName{"mbox_yes", 12417},
    ControlName{"next", 12350},
    ControlName{"next_extapp", 12384},
    ControlName{"next_icons", 12380},
    ControlName{"portable_help", 12382},
    ControlName{"progress_info", 12411},
    ControlName{"progress_progress", 12413},
    ControlName{"single_install_button_browse", 12353},
    ControlName{"single_install_button_cancel", 12352},
    ControlName{"single_install_button_cancel_update", 12351},
    ControlName{"single_install_button_guest", 12361},
    ControlName{"single_install_button_install", 12354},
    ControlName{"single_install_button_terms", 12362},
    ControlName{"single_install_checkbox_details", 12356},
    ControlName{"single_install_checkbox_guest", 12357},
    ControlName{"single_install_checkbox_icon_desktop", 12358},
    ControlName{"single_install_checkbox_icon_programs", 12359},
    ControlName{"single_install_checkbox_icon_startmenu", 12360},
    ControlName{"single_install_checkbox_terms", 12355},
    ControlName{"single_install_progress", 12363},
    ControlName{"single_install_sprite_hide", 12366},
    ControlName{"single_install_spriterange_wait", 12367},
    ControlName{"single_install_text_client_parametrs", 12369},
    ControlName{"single_install_text_create_shortcuts", 12368},
    ControlName{"single_install_text_folder", 12365},
    ControlName{"single_install_text_progress_info", 12364},
    ControlName{"speed_limit", 12451},
    ControlName{"terms", 12407},
    ControlName{"text_clicklaunch", 12438},
    ControlName{"text_downloadcompleted", 12439},
    ControlName{"text_programwill", 12440},
    ControlName{"text_speed_limit", 12452},
    ControlName{"text_wantuninstall", 12441},
    ControlName{"text_wantuninstall_path", 12442},
    ControlName{"uninstall", 12399},
};

// Tests each adjacent pair with a strict less-than, so a duplicate name fails just as an
// out-of-order one does; with fewer than two rows the loop never runs and the table counts as
// sorted.
constexpr bool IsSortedByName() {
    for (size_t i = 1; i < kControlNames.size(); ++i) {
        if (!(kControlNames[i - 1].name < kControlNames[i].name))
            return false;
    }
    return true;
}
// Adding a row in the wrong place, or a second row with an existing name, stops the build instead
// of making lookups miss without notice.
static_assert(IsSortedByName(), "the lookup needs the names sorted and unique");

}  // namespace

// Comparison is byte-wise std::string_view ordering, so case matters: "Close" does not find
// "close".
int32_t ControlIdFromName(std::string_view name) {
    // The comparator takes the row first and the key second, the order lower_bound passes them in;
    // for "back_" the search stops on "back_extapp", the first name not less than it.
    const auto it = std::lower_bound(
        kControlNames.begin(), kControlNames.end(), name,
        [](const ControlName& entry, std::string_view key) { return entry.name < key; });
    // Both tests are needed: end() when the name sorts after every row (e.g. "zzz"), and the
    // equality test when the search stops on a larger neighbour, as with "back_"; an empty name
    // stops on "agree" and fails the same way.
    if (it == kControlNames.end() || it->name != name)
        return kNoControlId;
    return it->id;
}
