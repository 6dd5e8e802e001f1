// The .ASC screen-file interpreter (see screen_file_fuzz.h).
#include "screen_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::FuzzScreenFile(qbfuzz::Interpreter::Ascii, data, size);
  return 0;
}
