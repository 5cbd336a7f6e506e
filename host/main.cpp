// The strivora executable: a thin main over the host library.
#include "host/cli.h"
#include "host/heap_choice.h"

int main(int argc, char** argv) {
  strivora::host::allowHugePageHeap();
  return strivora::host::runCli(argc, argv);
}
