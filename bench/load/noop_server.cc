// The reference for the load benchmark: the same HTTP application as hl-server (HttpApp with
// the same tuning), whose /api/ group answers every request with "{}" without reading the body
// or touching any storage. What hl-server adds on top of this is the cost of a heartbeat.
//
//   hl_load_noop [port]     prints "Listening on http://127.0.0.1:<port>/" and serves until
//                           SIGINT/SIGTERM
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "server/http/http_app.h"

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  hl::server::HttpAppOptions options;
  options.host = "127.0.0.1";
  hl::server::HttpApp app(options);
  app.set_api_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}\n", "application/json");
  });
  const int port = app.bind(argc > 1 ? std::atoi(argv[1]) : 0);
  std::cerr << "Listening on http://127.0.0.1:" << port << "/" << std::endl;
  std::thread watcher([&] {
    int sig = 0;
    sigwait(&stop, &sig);
    app.stop();
  });
  app.serve();
  watcher.join();
  return 0;
}
