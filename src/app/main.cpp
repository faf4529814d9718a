// corvaned: the Corvane full node.

#include <iostream>

#include "app/banner.h"
#include "app/node.h"
#include "app/stop_signals.h"
#include "util/log.h"

int main(int argc, char** argv) {
  using namespace crvn;
  // Before any thread exists, so that every thread inherits the blocked mask and
  // the signals are only ever taken by the wait below.
  if (!app::BlockStopSignals()) util::Fatal("Block stop signals: cannot set the signal mask");

  app::Node node(app::LoadConfigOrDie(argc, argv));
  app::WriteBanner(std::cout, node.Cfg(), node.Params().Name);
  node.OpenStore();
  node.OpenChain();
  node.OpenPool();
  node.StartP2P();
  node.StartRPC();
  node.StartMiner();
  node.StartSweeper();

  node.WaitForStop();
  node.Shutdown();
  node.CloseStore();
  return 0;
}
