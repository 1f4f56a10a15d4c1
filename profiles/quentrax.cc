/*
 * Fills in one program's constant profile; without the header's extern declaration, the const
 * object would have internal linkage and not link elsewhere.
 */
#include "profiles/profiles.h"

namespace profiles {

const bridge::VariantProfile kQuentrax = {
    .title_line = "Sarvelle - Version 1.13d",
    .module_name = "QUENTRAX",
    .directory_marker = "QUENTR",
    .batch_list_name = "@QUENTRA.LST",
    .send_words = " sz ",
    .receive_words = " rz ",
    .transfer_words_carry_option = true,
    .capture_script_name = "Fossil.cap",
};

}  // namespace profiles
