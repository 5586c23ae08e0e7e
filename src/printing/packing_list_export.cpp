/*
 * Bounds the size of a CSV text, then hands it to the general download saver with the CSV's
 * extension, fallback name and noun.
 */
#include "printing/packing_list_export.h"

#include "printing/downloads_export.h"

namespace parcelo::printing {
namespace {

constexpr DownloadKind kPackingListCsv{
    .extension = ".csv", .default_stem = "parcelo-packing-list", .noun = "CSV"};

}  // namespace

std::expected<std::string, std::string> save_packing_list_csv(std::string_view csv,
                                                              std::string_view suggested_name) {
    // Counts bytes, not characters: exactly 10,000,000 still passes, an empty text does not.
    if (csv.size() < kMinimumCsvBytes || csv.size() > kMaximumCsvBytes) {
        return std::unexpected("Invalid CSV or file larger than 10 MB");
    }
    return save_new_download(csv, suggested_name, kPackingListCsv);
}

}  // namespace parcelo::printing
