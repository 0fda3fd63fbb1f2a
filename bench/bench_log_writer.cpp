// The log writer: what one Write costs the caller (median and p99 over 1,000,000 lines), the same
// while every append to the file fails, and how many lines per second the thread drains. spdlog's
// asynchronous file logger writes the same lines in the same run for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LogWriter.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#ifdef VRTF_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 1'000'000;

// A fixed set of realistic lines, used in turn, so that making the text costs nothing.
const std::vector<std::string>& Messages() {
  static const std::vector<std::string> messages = [] {
    std::vector<std::string> all;
    for (int i = 0; i < 1024; ++i) {
      char text[128];
      std::snprintf(text, sizeof text, "Sale line %d: article 40063813%05d, quantity 1, amount %d.%02d EUR", i, i * 7,
                    i % 300, i % 100);
      all.push_back(text);
    }
    return all;
  }();
  return messages;
}

// A fresh folder for one run, removed afterwards.
struct RunFolder {
  RunFolder() : path(vrtf::platform::JoinPath(vrtf::platform::TemporaryFolder(), "vrtf_bench_log_writer")) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Megabytes in the folder: the current file and the files the size limit moved aside.
double MegabytesIn(const std::string& folder) {
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return static_cast<double>(bytes) / 1e6;
}

// Times every call on its own; the figures are per call, in nanoseconds, including the two
// clock readings (about 20-40 ns).
void ReportCallerCost(benchmark::State& state, const std::function<void(const std::string&)>& write) {
  const std::vector<std::string>& messages = Messages();
  std::vector<uint32_t> nanoseconds(kLines);
  for (int i = 0; i < kLines; ++i) {
    Clock::time_point start = Clock::now();
    write(messages[static_cast<size_t>(i) & 1023]);
    nanoseconds[static_cast<size_t>(i)] =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  }
  std::sort(nanoseconds.begin(), nanoseconds.end());
  state.counters["median_ns"] = nanoseconds[kLines / 2];
  state.counters["p99_ns"] = nanoseconds[kLines / 100 * 99];
  state.counters["p999_ns"] = nanoseconds[kLines / 1000 * 999];
  state.counters["max_ns"] = nanoseconds.back();
}

void BM_LogWriter_CallerCost(benchmark::State& state) {
  for (auto _ : state) {
    RunFolder folder;
    vrtf::tVR_LogWriter writer("bench", folder.path, 0, false);
    ReportCallerCost(state, [&](const std::string& m) { writer.Write(vrtf::tVR_MessageType::let_info, m); });
  }
}

// The log path is a folder, so every append fails and every batch takes its ten attempts.
void BM_LogWriter_CallerCostWhileWritesFail(benchmark::State& state) {
  for (auto _ : state) {
    RunFolder folder;
    vrtf::tVR_LogWriter writer("bench", folder.path, 0, false);
    std::filesystem::create_directory(writer.FileName());
    ReportCallerCost(state, [&](const std::string& m) { writer.Write(vrtf::tVR_MessageType::let_info, m); });
    Clock::time_point start = Clock::now();
    writer.Flush();
    state.counters["drop_s"] = Seconds(Clock::now() - start);
    state.counters["dropped"] = static_cast<double>(writer.DroppedLines());
  }
}

// From the first Write until the last line is in the file.
void BM_LogWriter_Drain(benchmark::State& state) {
  for (auto _ : state) {
    RunFolder folder;
    vrtf::tVR_LogWriter writer("bench", folder.path, 0, false);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) writer.Write(vrtf::tVR_MessageType::let_info, Messages()[i & 1023]);
    writer.Flush();
    double seconds = Seconds(Clock::now() - start);
    state.counters["lines_per_s"] = kLines / seconds;
    state.counters["MB"] = MegabytesIn(folder.path);
  }
}

BENCHMARK(BM_LogWriter_CallerCost)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogWriter_CallerCostWhileWritesFail)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogWriter_Drain)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef VRTF_HAVE_SPDLOG
// spdlog's asynchronous logger on a file sink, with the same line layout, a queue that holds
// every line (so the caller never blocks on a full queue) and one worker thread.
struct SpdlogFileLogger {
  explicit SpdlogFileLogger(const std::string& folder)
      : pool(std::make_shared<spdlog::details::thread_pool>(kLines + 1, 1)),
        logger(std::make_shared<spdlog::async_logger>(
            "bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log"), pool,
            spdlog::async_overflow_policy::block)) {
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%d %H:%M:%S:%e - %v",
                                                                      spdlog::pattern_time_type::local, "\r\n"));
  }
  // Returns once the worker has written every queued line.
  void Drain() {
    logger.reset();
    pool.reset();
  }
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

void BM_Spdlog_CallerCost(benchmark::State& state) {
  for (auto _ : state) {
    RunFolder folder;
    SpdlogFileLogger spd(folder.path);
    ReportCallerCost(state, [&](const std::string& m) { spd.logger->info(m); });
    spd.Drain();
  }
}

void BM_Spdlog_Drain(benchmark::State& state) {
  for (auto _ : state) {
    RunFolder folder;
    SpdlogFileLogger spd(folder.path);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) spd.logger->info(Messages()[i & 1023]);
    spd.Drain();
    double seconds = Seconds(Clock::now() - start);
    state.counters["lines_per_s"] = kLines / seconds;
    state.counters["MB"] = MegabytesIn(folder.path);
  }
}

BENCHMARK(BM_Spdlog_CallerCost)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_Drain)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
