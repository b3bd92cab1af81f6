#include "host/run.h"

// The packed page, linked in from the content blob.
extern "C" const unsigned char quillbar_content_begin[];
extern "C" const unsigned char quillbar_content_end[];

int main() {
  return qb::host::run({quillbar_content_begin, static_cast<std::size_t>(quillbar_content_end - quillbar_content_begin)});
}
