// quillbar-cli: batch export and scripted editing on the engine, without a window.
#include <cstdio>
int main() {
  std::fputs("quillbar-cli: not built yet\n", stderr);
  return 2;
}
