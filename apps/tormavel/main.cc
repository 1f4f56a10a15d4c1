// TORMAVEL: the bridge with the TORMAVEL profile.
#include "apps/bridge_program/bridge_program.h"
#include "profiles/profiles.h"

int main(int argc, char** argv) {
  return bridge_program::run(
      {"tormavel", "Ymodem-G batch commands (sb -g, rb -g)", profiles::kTormavel}, argc, argv);
}
