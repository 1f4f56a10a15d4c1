// QUENTRAX: the bridge with the QUENTRAX profile.
#include "apps/bridge_program/bridge_program.h"
#include "profiles/profiles.h"

int main(int argc, char** argv) {
  return bridge_program::run({"quentrax", "Zmodem commands (sz, rz)", profiles::kQuentrax}, argc,
                             argv);
}
