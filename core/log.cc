#include "core/log.h"

#include <mutex>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace hl::core {
namespace {

// Until logging is set up, WARNING and above go to standard error as the bare message.
std::shared_ptr<spdlog::sinks::dist_sink_mt> root_sink() {
  static const auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto last_resort = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    last_resort->set_pattern("%v");
    last_resort->set_level(spdlog::level::warn);
    dist->add_sink(last_resort);
    return dist;
  }();
  return sink;
}

std::mutex registry_mutex;

}  // namespace

Logger get_logger(const std::string& name) {
  std::scoped_lock lock(registry_mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, root_sink());
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  root_sink()->add_sink(std::move(sink));
}

void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  root_sink()->remove_sink(sink);
}

}  // namespace hl::core
