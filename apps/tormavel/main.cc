// TORMAVEL: the bridge with the TORMAVEL profile.
#include <new>

#include "bridge/run.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "profiles/profiles.h"

int main(int argc, char** argv) {
  try {
    platform::set_program_arguments(argc, argv);
    bridge::run(profiles::kTormavel);
  } catch (const std::bad_alloc&) {
    platform::end_out_of_memory_at_start();
  }
}
