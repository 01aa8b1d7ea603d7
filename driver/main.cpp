// zantor: the WWIV <-> FidoNet message gateway.
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  zantor::PosixPlatform sys;
  std::vector<std::string> args(argv, argv + argc);
  return zantor::RunMain(sys, args);
}
