// SPDX-License-Identifier: MIT
// brevoly-convert: converts the message files named on the command line.
#include <malloc.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A message's text, its converted copy and its page are each about the size of the
  // message: keep every large buffer in its own mapping, so that each goes back to the
  // system when freed and the peak stays near the largest two of them. The buffers of a
  // small message's files (a few hundred KiB) and the heap's top stay put between messages,
  // so that a batch does not map, unmap and fault in the same memory again for each one.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  // A write past a file-size limit fails (EFBIG) and is reported for its file, instead of
  // killing the program half-way through a batch.
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return brevoly::RunCli(args, std::cout, std::cerr);
}
