// Stands in for the command interpreter in tests: writes its argv, one
// argument a line after their count, to the file named by
// RECORD_ARGUMENTS_TO, and then writes RECORD_ARGUMENTS_SAY to standard
// output (no line end added).
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("RECORD_ARGUMENTS_TO")) {
    std::FILE* file = std::fopen(record, "wb");
    if (file == nullptr) {
      return 2;
    }
    std::fprintf(file, "%d\n", argc - 1);
    for (int i = 0; i < argc; ++i) {
      std::fprintf(file, "%s\n", argv[i]);
    }
    if (std::fclose(file) != 0) {
      return 2;
    }
  }
  if (const char* say = std::getenv("RECORD_ARGUMENTS_SAY")) {
    std::fwrite(say, 1, std::strlen(say), stdout);
  }
  return 0;
}
