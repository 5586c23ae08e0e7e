#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/strict_json.h"

namespace parcelo::printing {

// The temporary files a save writes before renaming them into place. Only
// a crash leaves one behind; start-up removes them while no save can run.
std::expected<std::vector<std::filesystem::path>, std::string> queue_temporary_files();

// The answer of a load.
struct QueueLoad {
    bool exists = false;  // the queue file exists
    std::uint64_t revision = 0;
    core::Json jobs = core::Json::array();
    bool backup_exists = false;

    // {"exists", "revision", "jobs", "backupExists"} for the page, members in
    // that order. The error is the JSON writer's, for a job it cannot write.
    std::expected<core::JsonText, std::string> answer() const;
};

// The print queue on disk: "print-queue-v1.json" in the application data
// directory, with a backup of the version it replaced. Every accepted save
// gets the next revision, and a save must name the revision it replaces, so a
// writer that has not seen the latest version cannot overwrite it. The file
// is at every moment either the previous or the new complete version.
//
// The application keeps one store for the whole process. Its lock serialises
// loads and saves; an internal fault inside either leaves it broken for the
// rest of the process, because the files may then be in a state nobody has
// checked.
class QueueStore {
  public:
    std::expected<QueueLoad, std::string> load();
    std::expected<std::uint64_t, std::string> save(const core::Json& jobs,
                                                   std::uint64_t expected_revision);

  private:
    template <typename Operation>
    auto locked(Operation&& operation) -> decltype(operation());

    // The queue file as this store last wrote it. A save that finds exactly
    // these bytes on disk knows what reading them gives, because they were
    // encoded from a checked list, and does not parse them again. The file is
    // still read afresh every time; any other content is parsed and checked
    // in full.
    struct WrittenQueue {
        std::string bytes;
        std::uint64_t revision = 0;
    };

    std::mutex mutex_;
    bool broken_ = false;                       // guarded by mutex_
    std::optional<WrittenQueue> last_written_;  // guarded by mutex_
};

}  // namespace parcelo::printing
