#include "printing/label_submission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>

#include "core/child_process.h"
#include "core/durable_file.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "platform/platform.h"
#include "printing/label_pdf_rules.h"
#include "printing/performance_log.h"
#include "printing/platform_wording.h"
#include "printing/printer_discovery.h"
#include "printing/printer_names.h"
#include "printing/printer_page_sizes.h"
#include "printing/printer_state.h"

namespace parcelo::printing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNotSubmitted = "PDF_PREPARATION_NOT_SUBMITTED: ";
constexpr std::string_view kOffline = "PRINTER_OFFLINE: ";
// A check before lp found CUPS not answering: nothing was sent, and the job
// waits to print until CUPS answers again.
constexpr std::string_view kCupsNotAnswering = "CUPS_NOT_ANSWERING: ";

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

std::unexpected<std::string> fail(std::string_view prefix, std::string_view text) {
    return std::unexpected(std::string(prefix) + std::string(text));
}

// A check's failure, marked when it was CUPS that did not answer.
std::unexpected<std::string> check_failure(const std::string& error) {
    if (!is_cups_not_answering(error)) return fail(error);
    return fail(kCupsNotAnswering,
                std::string_view(error).substr(error.find(kCupsNotAnsweringText)));
}

std::expected<void, std::string> check_pdf_input(const LabelSubmission& submission) {
    if (submission.pdf_path.has_value() == submission.pdf_bytes.has_value()) {
        return fail("Provide exactly one PDF input.");
    }
    if (submission.pdf_bytes) {
        if (!is_acceptable_pdf(*submission.pdf_bytes)) {
            return fail("Invalid PDF or file larger than 10 MB");
        }
        return {};
    }
    const std::string& path = *submission.pdf_path;
    if (!has_pdf_extension(path)) return fail("Only PDF labels are supported");
    // A NUL would silently cut the path short for stat and for lp alike.
    if (path.find('\0') != std::string::npos) {
        return fail("PDF not found: ", core::system_error_text(EINVAL));
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return fail("PDF not found: ", core::last_system_error_text());
    }
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (!S_ISREG(status.st_mode) || size < kMinimumPdfBytes || size > kMaximumPdfBytes) {
        return fail("PDF must be a nonempty file under 10 MB");
    }
    return {};
}

std::expected<void, std::string> check_printer(const CupsToolPaths& tools,
                                               const std::string& printer) {
    auto printers = list_printers(tools);
    if (!printers) return std::unexpected(printers.error());
    if (std::ranges::find(*printers, printer) == printers->end()) {
        return fail(kWording.printer_not_installed);
    }

    auto status = run_cups_tool(tools.lpstat, {"-p", printer, "-l"}, tools.query_time_limit);
    if (!status) return fail("Printer status unavailable: ", status.error());
    if (!status->succeeded) return fail(kOffline, "Cannot read printer status.");
    if (printer_state_from_lpstat(status->standard_output).state != "ready") {
        return fail(kOffline, kWording.printer_unavailable);
    }

    auto connection = run_cups_tool(tools.lpstat, {"-v", printer}, tools.query_time_limit);
    if (!connection) {
        return fail("Cannot read printer connection: ", connection.error());
    }
    if (!connection->succeeded) return fail(kOffline, "Cannot read printer connection.");
    const std::string device_prefix = "device for " + printer + ": ";
    for (std::string_view line : core::split_lines(connection->standard_output)) {
        if (line.starts_with(device_prefix)) return {};
    }
    return fail(kOffline, "Printer connection not found.");
}

// A printer without the label's size would print it on whatever medium its
// driver defaults to, mis-sized and without a word; such a job is never sent.
// A queue that lists no sizes at all (a raw queue) cannot be checked and
// prints as it always has.
std::expected<void, std::string> check_label_size(const CupsToolPaths& tools,
                                                  const std::string& printer,
                                                  const LabelSize& label) {
    auto sizes = read_page_sizes(tools, printer);
    if (!sizes) return fail(kNotSubmitted, sizes.error());
    LabelFitCheck check = check_label_fit(printer, *sizes, label);
    if (check.fit == LabelFit::Missing) return fail(kNotSubmitted, check.message);
    return {};
}

// The bytes written to a fresh file of their own; the file is removed when
// this goes out of scope, whatever happened in between.
class TemporaryPdf {
  public:
    static std::expected<TemporaryPdf, std::string> write(std::span<const std::uint8_t> bytes) {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        if (since_epoch.count() < 0) {
            return fail(kNotSubmitted,
                        "The system clock reads earlier than 1970, so the PDF cannot be named.");
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
        const std::filesystem::path path =
            platform::temporary_directory() / ("parcelo-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(nanoseconds.count()) + ".pdf");

        // Exclusive: a clash of names fails here instead of overwriting a file.
        platform::FileDescriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.is_open()) return preparation_failure(errno);
        TemporaryPdf file(path);
        int error = core::write_all(fd.get(), bytes);
        if (int closed = fd.close(); error == 0) error = closed;
        if (error != 0) return preparation_failure(error);  // `file` removes it
        return file;
    }

    TemporaryPdf(TemporaryPdf&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    TemporaryPdf& operator=(TemporaryPdf&&) = delete;
    ~TemporaryPdf() {
        if (!path_.empty()) ::unlink(path_.c_str());  // a failure to remove is ignored
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit TemporaryPdf(std::filesystem::path path) : path_(std::move(path)) {}

    static std::unexpected<std::string> preparation_failure(int error_number) {
        return fail(std::string(kNotSubmitted) + "Could not prepare PDF: ",
                    core::system_error_text(error_number));
    }

    std::filesystem::path path_;
};

}  // namespace

std::expected<std::string, std::string> submit_label_pdf(const CupsToolPaths& tools,
                                                         const LabelSubmission& submission) {
    const auto started = Clock::now();

    if (!is_valid_printer_name(submission.printer)) return fail("Invalid printer name");
    if (auto input = check_pdf_input(submission); !input) return std::unexpected(input.error());
    if (!is_valid_label_size(submission.label_size)) return fail("Invalid label size.");
    if (auto printer = check_printer(tools, submission.printer); !printer) {
        return check_failure(printer.error());
    }
    if (auto size = check_label_size(tools, submission.printer, submission.label_size); !size) {
        return check_failure(size.error());
    }
    if (!is_valid_request_id(submission.request_id)) return fail("Invalid print request ID.");

    log_stage_time("Printer checks", started);
    const auto submission_started = Clock::now();

    // Written only now that every check has passed.
    std::optional<TemporaryPdf> temporary;
    std::string path;
    if (submission.pdf_bytes) {
        auto prepared = TemporaryPdf::write(*submission.pdf_bytes);
        if (!prepared) return std::unexpected(prepared.error());
        temporary.emplace(std::move(*prepared));
        path = temporary->path().string();
    } else {
        path = *submission.pdf_path;  // the caller's file, used unchanged and never removed
    }

    // "--" ends lp's options, so a path beginning with "-" is still a file.
    auto lp = run_cups_tool(
        tools.lp, {"-d", submission.printer, "-o", media_option(submission.label_size), "--", path},
        tools.submission_time_limit);
    log_stage_time(kWording.submission_stage, submission_started);

    // lp past its limit may still have handed the label over: its text
    // goes back as it is, which the page takes as an uncertain outcome.
    if (!lp && is_cups_not_answering(lp.error())) return fail(lp.error());
    if (!lp) {
        return fail("Could not confirm printer submission: " + lp.error(),
                    ". Check the printer before retrying.");
    }
    if (!lp->succeeded) {
        return fail("Printer submission was not confirmed: " +
                        std::string(core::trim_unicode_whitespace(lp->standard_error)),
                    ". Check the printer before retrying.");
    }
    log_stage_time("Total", started);
    return std::string(core::trim_unicode_whitespace(lp->standard_output));
}

std::expected<std::string, std::string> check_printer_ready(const CupsToolPaths& tools,
                                                            const std::string& printer) {
    if (!is_valid_printer_name(printer)) return fail("Invalid printer name");
    if (auto checked = check_printer(tools, printer); !checked) {
        return std::unexpected(checked.error());
    }
    return std::string("ready");
}

}  // namespace parcelo::printing
