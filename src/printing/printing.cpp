/*
 * Gives the command table one object through which printing work is reached. Most methods forward
 * to a free function of this namespace with the stored tool paths, or to the queue store or show
 * history that the service owns. The label size check is the exception: it combines the printer's
 * page sizes with its PPD before judging the fit.
 */
#include "printing/printing.h"

#include "printing/label_export.h"
#include "printing/packing_list_export.h"
#include "printing/printer_discovery.h"
#include "printing/printer_names.h"
#include "printing/printer_page_sizes.h"
#include "printing/queue_store.h"
#include "printing/show_history.h"

namespace parcelo::printing {

PrintingService::PrintingService() : PrintingService(CupsToolPaths{}) {}

PrintingService::PrintingService(CupsToolPaths tools)
    : tools_(std::move(tools)),
      queue_store_(std::make_unique<QueueStore>()),
      show_history_(std::make_unique<ShowHistory>()) {}

// Defined here because the header only declares QueueStore and ShowHistory, and unique_ptr needs
// the complete types to delete them.
PrintingService::~PrintingService() = default;

std::expected<std::vector<std::string>, std::string> PrintingService::list_printers() const {
    // The namespace has to be written out: inside the class the bare name finds the member, which
    // hides the free function. The other forwarding methods do the same.
    return printing::list_printers(tools_);
}

std::expected<std::string, std::string> PrintingService::get_print_job_status(
    std::string_view printer, std::string_view job_id) const {
    return printing::get_print_job_status(tools_, printer, job_id);
}

std::expected<PrinterState, std::string> PrintingService::get_printer_state(
    std::string_view printer) const {
    return printing::get_printer_state(tools_, printer);
}

std::expected<std::string, std::string> PrintingService::check_printer(
    std::string_view printer) const {
    return printing::check_printer_ready(tools_, std::string(printer));
}

std::expected<std::string, std::string> PrintingService::submit_label_pdf(
    const LabelSubmission& submission) const {
    return printing::submit_label_pdf(tools_, submission);
}

std::expected<core::JsonText, std::string> PrintingService::check_printer_label_size(
    const std::string& printer, const LabelSize& label, FeedDirection feed) const {
    // Comes before anything else because the name goes to the page size query and into the PPD's
    // file name.
    if (!is_valid_printer_name(printer)) return std::unexpected("Invalid printer name");
    if (!is_valid_label_size(label)) return std::unexpected("Invalid label size.");
    auto sizes = read_page_sizes(tools_, printer);
    if (!sizes) return std::unexpected(sizes.error());
    const auto ppd = read_printer_ppd(tools_.ppd_directory, printer);
    // The PPD is optional: without one the check receives null and still runs on the page sizes.
    // The pointer refers to the local ppd, which lives until this method returns.
    const LabelFitCheck check =
        check_label_fit(printer, *sizes, label, ppd ? &*ppd : nullptr, feed);
    return core::JsonText(label_fit_json(check));
}

std::expected<std::string, std::string> PrintingService::save_label_pdf(
    std::span<const std::uint8_t> pdf, std::string_view suggested_name) const {
    return printing::save_label_pdf(pdf, suggested_name);
}

std::expected<std::string, std::string> PrintingService::save_packing_list_csv(
    std::string_view csv, std::string_view suggested_name) const {
    return printing::save_packing_list_csv(csv, suggested_name);
}

std::expected<core::JsonText, std::string> PrintingService::native_queue_load() {
    auto loaded = queue_store_->load();
    if (!loaded) return std::unexpected(loaded.error());
    // load() has released the store's lock by now; the JSON is written from the copy it returned,
    // so a long queue does not hold up a save.
    return loaded->answer();
}

std::expected<std::uint64_t, std::string> PrintingService::native_queue_save(
    const core::Json& jobs, std::uint64_t expected_revision) {
    // The expected revision must equal the stored one, which counts as 0 while no queue file
    // exists; a first save therefore passes 0 and gets 1 back.
    return queue_store_->save(jobs, expected_revision);
}

std::expected<core::JsonText, std::string> PrintingService::archive_show_jobs(
    const core::Json& jobs, std::optional<std::int64_t> show_start,
    std::optional<std::int64_t> show_end) {
    return show_history_->archive(jobs, show_start, show_end);
}

std::expected<core::JsonText, std::string> PrintingService::list_show_history() {
    return show_history_->list();
}

std::expected<core::JsonText, std::string> PrintingService::load_show_history(
    std::int64_t show_start) {
    return show_history_->load(show_start);
}

std::expected<core::JsonText, std::string> PrintingService::find_archived_orders(
    const std::vector<std::string>& ids) {
    return show_history_->find_orders(ids);
}

}  // namespace parcelo::printing
