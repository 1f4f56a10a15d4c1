/*
 * Fills in the other program's constant profile, as plain data with no code to run.
 */
#include "profiles/profiles.h"

namespace profiles {

// In the list name, "@" plus the module name's first seven letters makes an eight-character base.
const bridge::VariantProfile kTormavel = {
    .title_line = "Dravenil - Version 1.13d",
    .module_name = "TORMAVEL",
    .directory_marker = "TORMAV",
    .batch_list_name = "@TORMAVE.LST",
    .send_words = " sb -g ",
    .receive_words = " rb -g ",
    .transfer_words_carry_option = false,
    .capture_script_name = "FOSSIL.CAP",
};

}  // namespace profiles
