// The strivora executable: a thin main over the host library.
#include "host/cli.h"
#include "platform/base/huge_heap.h"

int main(int argc, char** argv) {
  strivora::platform::reserveHugePageHeap();
  return strivora::host::runCli(argc, argv);
}
