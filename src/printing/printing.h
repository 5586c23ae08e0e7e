#pragma once

// The printing back end as the command table sees it: printers and job
// states from CUPS, label submission, PDF and packing-list export and the
// print queue store.
// Arguments arrive already read and type-checked; every failure is the text
// the page shows to the operator.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/strict_json.h"
#include "printing/cups_tools.h"
#include "printing/label_submission.h"
#include "printing/printer_page_sizes.h"
#include "printing/printer_state.h"

namespace parcelo::printing {

class QueueStore;
class ShowHistory;

class PrintingService {
  public:
    // The system's CUPS tools.
    PrintingService();
    // Other tool paths; the only way to run anything but the system's lp,
    // lpstat and ipptool.
    explicit PrintingService(CupsToolPaths tools);
    ~PrintingService();
    PrintingService(const PrintingService&) = delete;
    PrintingService& operator=(const PrintingService&) = delete;

    // `list_printers`: the queue names in lpstat's order.
    std::expected<std::vector<std::string>, std::string> list_printers() const;

    // `get_print_job_status`: "queued", "printing", "offline", "completed",
    // "canceled", "aborted" or "unknown".
    std::expected<std::string, std::string> get_print_job_status(std::string_view printer,
                                                                 std::string_view job_id) const;

    // `get_printer_state`: whether CUPS has the printer ready, stopped or
    // offline, with its message.
    std::expected<PrinterState, std::string> get_printer_state(std::string_view printer) const;

    // `check_printer`: "ready", or the printer check's failure text.
    std::expected<std::string, std::string> check_printer(std::string_view printer) const;

    // `submit_label_pdf`: lp's trimmed answer, e.g. "request id is P-12 (1 file(s))".
    std::expected<std::string, std::string> submit_label_pdf(
        const LabelSubmission& submission) const;

    // `check_printer_label_size`: {"fit", "message", "turned", "landscape",
    // "medium"}, the fit being "named", "custom", "missing" or "unknown"
    // (see printer_page_sizes.h).
    std::expected<core::JsonText, std::string> check_printer_label_size(
        const std::string& printer, const LabelSize& label,
        FeedDirection feed = FeedDirection::Automatic) const;

    // `save_label_pdf`: the full path of the new file in the Downloads folder.
    std::expected<std::string, std::string> save_label_pdf(std::span<const std::uint8_t> pdf,
                                                           std::string_view suggested_name) const;

    // `save_packing_list_csv`: the full path of the new file in the Downloads folder.
    std::expected<std::string, std::string> save_packing_list_csv(
        std::string_view csv, std::string_view suggested_name) const;

    // `native_queue_load`: {"exists", "revision", "jobs", "backupExists"}.
    std::expected<core::JsonText, std::string> native_queue_load();

    // `native_queue_save`: the queue's new revision.
    std::expected<std::uint64_t, std::string> native_queue_save(const core::Json& jobs,
                                                                std::uint64_t expected_revision);

    // The show history (show_history.h): `archive_show_jobs`,
    // `list_show_history`, `load_show_history` and `find_archived_orders`.
    std::expected<core::JsonText, std::string> archive_show_jobs(
        const core::Json& jobs, std::optional<std::int64_t> show_start,
        std::optional<std::int64_t> show_end);
    std::expected<core::JsonText, std::string> list_show_history();
    std::expected<core::JsonText, std::string> load_show_history(std::int64_t show_start);
    std::expected<core::JsonText, std::string> find_archived_orders(
        const std::vector<std::string>& ids);

  private:
    CupsToolPaths tools_;
    std::unique_ptr<QueueStore> queue_store_;    // one per service, so one per process
    std::unique_ptr<ShowHistory> show_history_;  // likewise
};

}  // namespace parcelo::printing
