/*
 * Checks the lookup from control names to fixed numeric identifiers. Known names map to their
 * numbers, and any string without an exact match gives kNoControlId: an empty name, a different
 * letter case, a trailing space, a near miss or a number written as text.
 */
#include "skin/control_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlIds, NamesMapToTheirIdentifiers) {
    const struct {
        const char* name;
        int32_t id;
    } cases[] = {
        {"close", 12345},
        {"agree", 12348},
        {"single_install_text_client_parametrs", 12369},
        {"language", 12370},
        {"button_lang1", 12371},
        {"button_lang8", 12378},
        {"button_extapp_help_3", 12388},
        {"checkbox_extapp_1", 12389},
        {"cancelUninstall", 12400},
        {"mblistbox", 12404},
        {"caption", 12425},
        {"headline_firstpage_info", 12435},
        {"text_clicklaunch", 12438},
        {"text_wantuninstall_path", 12442},
        // No name, a near miss, another letter case, a number that belongs to no name.
        {"", kNoControlId},
        {"button_lang9", kNoControlId},
        {"canceluninstall", kNoControlId},
        {"Close", kNoControlId},
        {"close ", kNoControlId},
        {"12436", kNoControlId},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlIdFromName(c.name), c.id) << '"' << c.name << '"';
}

}  // namespace
