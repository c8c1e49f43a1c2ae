// The host's entry: the command-line step (install, update, uninstall), then bind the loopback
// port (or hand over to a copy already serving), create the data folder, serve the page and open
// its window, and wait for one of the exit paths.
//
// Settings for tests and automation, read from the environment:
//   INVOICING_PORT       the port to try first (default 8765)
//   INVOICING_NO_WINDOW  "1": open no window (the host still ends when idle or on /api/quit)
//   INVOICING_DEVICE     the device name reported to the page (default: the computer's name)
//   INVOICING_ANSWERS, INVOICING_ANSWER_LOG  scripted answers to message boxes (answers.h)
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "datafile.h"
#include "install.h"
#include "lifecycle.h"
#include "platform.h"
#include "server.h"

int main(int argc, char** argv) {
  notePing();  // the idle clock starts with the process
  int firstPort = defaultPort;
  if (std::string p = platform::env("INVOICING_PORT"); !p.empty()) firstPort = std::atoi(p.c_str());
  // A running copy to close before an update or removal answers where this one would serve.
  if (handleCommandLine(platform::arguments(argc, argv), platform::selfPath(), firstPort)) return 0;
  bool noWindow = platform::env("INVOICING_NO_WINDOW") == "1";

  boost::asio::io_context io;
  std::string error;
  auto acceptor = listenLoopback(io, firstPort, error);
  if (!acceptor) {
    if (alreadyRunning(firstPort)) {
      if (!noWindow) openWindow(pageAddress(firstPort), false);
      std::cout << "Invoicing is already running on " << pageAddress(firstPort) << std::endl;
      return 0;
    }
    acceptor = listenLoopback(io, 0, error);
    if (!acceptor) {
      msgBox("Could not start Invoicing: " + error, 16);
      return 0;
    }
  }

  if (auto err = makeDirs(dataDir())) {
    msgBox("Could not create the data folder " + dataDir() + ": " + err->text, 16);
    return 0;
  }
  removeStaleTemps();  // left by a crash or a failed write; a cloud client would upload them

  int port = acceptor->local_endpoint().port();
  RouteHooks hooks;
  hooks.port = port;
  hooks.onPing = notePing;
  hooks.onQuit = exitSoon;
  std::thread([&acceptor, hooks] { serve(*acceptor, hooks); }).detach();
  std::thread(watchIdle).detach();
  std::cout << "Invoicing serves on " << pageAddress(port) << std::endl;
  if (!noWindow) openWindow(pageAddress(port), true);

  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
