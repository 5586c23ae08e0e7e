// Speed of the printing back end against plain baselines measured in the
// same run:
//   queue save   native_queue_save of 1000 jobs (about 300 bytes each) against
//                writing the same bytes with the same flushes and renames
//   queue load   native_queue_load of that file against reading it and
//                parsing it with the JSON library alone
//   submission   submit_label_pdf on the test queue Rollo_X1040 against
//                running the same four CUPS tools directly
// Runs alternate between the two sides so that drift in the machine's load
// touches both alike. Rates come from the median run; a ratio is our rate
// over the baseline's rate.
//
// The submission part needs the local CUPS test queues; when Rollo_X1040 is
// missing it sets them up with tests/cups/setup-queues and removes them again
// afterwards. Usage: bench_printing [save|load|submit]...

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/strict_json.h"
#include "platform/platform.h"
#include "printing/printing.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace {

using parcelo::core::Json;
using Clock = std::chrono::steady_clock;

// Per-run times in seconds of both sides.
struct Timing {
    std::vector<double> ours;
    std::vector<double> baseline;
};

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs both sides `rounds` times, taking turns at going first.
Timing race(int rounds, const std::function<void()>& ours, const std::function<void()>& baseline) {
    Timing timing;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            timing.baseline.push_back(seconds(baseline));
            timing.ours.push_back(seconds(ours));
        } else {
            timing.ours.push_back(seconds(ours));
            timing.baseline.push_back(seconds(baseline));
        }
    }
    return timing;
}

// Medians, so that a stray slow flush or a busy neighbour moves nothing.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char* name, const char* unit, const Timing& timing, double goal) {
    const double ours_rate = 1 / median(timing.ours);
    const double baseline_rate = 1 / median(timing.baseline);
    const double ratio = ours_rate / baseline_rate;
    std::printf("%-12s ours %9.1f %s/s   baseline %9.1f %s/s   ratio %.3f (goal >= %.1f) %s\n",
                name, ours_rate, unit, baseline_rate, unit, ratio, goal,
                ratio >= goal ? "met" : "NOT MET");
}

// A realistic queue: jobs as the page writes them after printing.
Json realistic_jobs(std::size_t count) {
    Json jobs = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(100000 + i);
        jobs.push_back({
            {"id", "wn-" + n},
            {"buyer", "buyer_" + n},
            {"item", "Card lot #" + n},
            {"status", i % 3 == 0 ? "submitted" : "pending"},
            {"source", "whatnot-verified-api"},
            {"simulated", false},
            {"createdAt", 1767312000000 + static_cast<long long>(i) * 1000},
            {"receivedAt", 1767312000500 + static_cast<long long>(i) * 1000},
            {"printRequestId", "0f8fad5b-d9cb-469f-a165-7086772" + n.substr(1)},
            {"printer", "Rollo_X1040"},
            {"cupsJobId", "Rollo_X1040-" + n},
            {"cupsStatus", "completed"},
        });
    }
    return jobs;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "bench_printing: %s\n", what.c_str());
    std::exit(1);
}

void bench_queue(bool save, bool load) {
    parcelo::test_support::TempDir root;
    parcelo::test_support::ScopedEnv data("XDG_DATA_HOME", root.path().c_str());
    const auto directory = root.path() / "com.tolvane.desktop";
    const auto queue = directory / "print-queue-v1.json";
    parcelo::printing::PrintingService service;

    const Json jobs = realistic_jobs(1000);
    std::uint64_t revision = 0;
    auto first = service.native_queue_save(jobs, revision);
    if (!first) fail(first.error());
    revision = *first;
    const std::string file = parcelo::core::read_whole_file(queue).value();
    std::printf("queue file: %zu jobs, %zu bytes (%.0f bytes a job)\n", jobs.size(), file.size(),
                static_cast<double>(file.size()) / jobs.size());

    if (save) {
        // The same writes as a save, and nothing else: the previous version
        // durably to the backup, the new one durably over the queue file, then
        // the directory. Three flushes, two renames.
        const auto base_dir = root.path() / "baseline";
        std::filesystem::create_directories(base_dir);
        const auto base_queue = base_dir / "q.json";
        auto baseline = [&] {
            parcelo::core::write_file_durably(base_dir / "q.json.bak", base_dir / "q.json.bak.tmp",
                                              file, {.exclusive = true})
                .value();
            parcelo::core::write_file_durably(base_queue, base_dir / "q.json.tmp", file,
                                              {.exclusive = true, .flush_directory = true})
                .value();
        };
        auto ours = [&] {
            auto saved = service.native_queue_save(jobs, revision);
            if (!saved) fail(saved.error());
            revision = *saved;
        };
        const int rounds = 60;
        report("queue save", "saves", race(rounds, ours, baseline), 0.8);
    }

    if (load) {
        auto baseline = [&] {
            const std::string text = parcelo::core::read_whole_file(queue).value();
            Json parsed = Json::parse(text);
            if (parsed["jobs"].size() != 1000) fail("baseline parse");
        };
        auto ours = [&] {
            auto loaded = service.native_queue_load();
            if (!loaded) fail(loaded.error());
            if (!loaded->text().starts_with(R"({"exists":true,)")) fail("load");
        };
        const int rounds = 100;
        report("queue load", "loads", race(rounds, ours, baseline), 0.5);
    }
}

// Runs a tool the plain way: spawn, read its output to the end, wait.
void run_plain(const std::vector<std::string>& argv) {
    auto output = parcelo::platform::open_pipe();
    if (!output) fail("pipe");
    parcelo::platform::SpawnOptions options;
    options.empty_standard_input = true;
    options.standard_output = output->write_end.get();
    options.standard_error = output->write_end.get();
    const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
    auto pid = parcelo::platform::spawn_process(argv[0], arguments, options);
    if (!pid) fail("spawn");
    output->write_end.reset();
    char buffer[65536];
    while (::read(output->read_end.get(), buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    ::waitpid(*pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
}

bool rollo_installed() {
    return std::system(
               "lpstat -v Rollo_X1040 2>/dev/null | grep -q '^device for Rollo_X1040: "
               "parcelo-test:'") == 0;
}

void bench_submission() {
    const std::filesystem::path scripts = PARCELO_TEST_CUPS_SCRIPTS;
    const bool set_up_here = !rollo_installed();
    if (set_up_here && std::system((scripts / "setup-queues >/dev/null").c_str()) != 0) {
        fail("could not set up the CUPS test queues");
    }

    parcelo::test_support::TempDir root;
    parcelo::test_support::ScopedEnv tmp("TMPDIR", root.path().c_str());
    parcelo::printing::PrintingService service;
    std::vector<std::uint8_t> pdf(24'000, 'x');
    const std::string head = "%PDF-1.4\n";
    std::copy(head.begin(), head.end(), pdf.begin());
    const parcelo::printing::LabelSubmission submission{
        "Rollo_X1040", std::nullopt, pdf, "0f8fad5b-d9cb-469f-a165-70867728950e", {}};
    int counter = 0;
    auto baseline = [&] {
        run_plain({"/usr/bin/lpstat", "-p"});
        run_plain({"/usr/bin/lpstat", "-p", "Rollo_X1040", "-l"});
        run_plain({"/usr/bin/lpstat", "-v", "Rollo_X1040"});
        run_plain({"/usr/bin/lpoptions", "-p", "Rollo_X1040", "-l"});
        const auto path = root.path() / ("plain-" + std::to_string(++counter) + ".pdf");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, pdf.data(), pdf.size()) != static_cast<ssize_t>(pdf.size()))
            fail("write");
        ::close(fd);
        run_plain(
            {"/usr/bin/lp", "-d", "Rollo_X1040", "-o", "media=Custom.2x1in", "--", path.string()});
        ::unlink(path.c_str());
    };
    // Our timing lines would flood the figures; they go nowhere during the race.
    int saved_stderr = ::dup(2);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto ours = [&] {
        ::dup2(null_fd, 2);
        auto answer = service.submit_label_pdf(submission);
        ::dup2(saved_stderr, 2);
        if (!answer) fail(answer.error());
    };
    const int rounds = 20;
    const Timing timing = race(rounds, ours, baseline);
    ::close(null_fd);
    ::close(saved_stderr);
    report("submission", "labels", timing, 0.9);

    // Cancels what the runs queued, so the test backend is not kept busy.
    std::system("cancel -a Rollo_X1040 2>/dev/null");
    if (set_up_here) std::system((scripts / "teardown-queues >/dev/null").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> parts(argv + 1, argv + argc);
    const bool all = parts.empty();
    if (all || parts.contains("save") || parts.contains("load")) {
        bench_queue(all || parts.contains("save"), all || parts.contains("load"));
    }
    if (all || parts.contains("submit")) bench_submission();
    return 0;
}
