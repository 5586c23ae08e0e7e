#include "printing/queue_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/durable_file.h"
#include "core/json_writer.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "printing/queue_file.h"

namespace parcelo::printing {
namespace {

namespace fs = std::filesystem;

struct QueuePaths {
    fs::path queue;
    fs::path backup;
    fs::path queue_temporary;
    fs::path backup_temporary;
};

// Resolved afresh for every command: the data directory may have changed.
std::expected<QueuePaths, std::string> resolve_paths() {
    auto directory = core::app_data_directory();
    if (!directory) return std::unexpected("Cannot find app data directory: " + directory.error());
    const fs::path queue = *directory / "print-queue-v1.json";
    return QueuePaths{queue, fs::path(queue).concat(".bak"), fs::path(queue).concat(".tmp"),
                      fs::path(queue).concat(".bak.tmp")};
}

// The queue file's bytes, or nothing when there is no file.
std::expected<std::optional<std::string>, std::string> read_queue_bytes(const fs::path& path) {
    auto bytes = core::read_whole_file(path, kMaximumQueueFileBytes);
    if (bytes) return std::optional<std::string>{std::move(*bytes)};
    switch (bytes.error()) {
        case ENOENT:
            return std::optional<std::string>{};
        case EFBIG:
            return std::unexpected(
                "Queue file is unexpectedly large. Existing file was NOT modified.");
        default:
            return std::unexpected("Cannot read queue file: " +
                                   core::system_error_text(bytes.error()));
    }
}

std::expected<std::optional<StoredQueue>, std::string> read_queue_file(const fs::path& path) {
    auto bytes = read_queue_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<StoredQueue>{};
    auto stored = parse_queue_file(**bytes);
    if (!stored) return std::unexpected(stored.error());
    return std::optional<StoredQueue>{std::move(*stored)};
}

std::string temporary_write_failure(const core::DurableWriteError& error) {
    switch (error.step) {
        case core::DurableStep::Create:
            return "Cannot create temporary queue file: " + error.text();
        case core::DurableStep::Write:
            return "Cannot write temporary queue file: " + error.text();
        default:
            return "Cannot sync temporary queue file: " + error.text();
    }
}

// Writes `bytes` to `temporary` and renames it over `target`. The temporary
// file is created exclusively, so two writers can never share one; a failed
// save removes the one it created, and start-up removes those a crash left.
std::expected<void, std::string> replace_file(const fs::path& target, const fs::path& temporary,
                                              std::string_view bytes,
                                              std::string_view rename_failure) {
    if (auto written = core::write_temporary_file(temporary, bytes, core::kPrivateFileMode,
                                                  /*exclusive=*/true);
        !written) {
        return std::unexpected(temporary_write_failure(written.error()));
    }
    if (auto renamed = core::rename_file(temporary, target); !renamed) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::string(rename_failure) + renamed.error().text());
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> queue_temporary_files() {
    auto paths = resolve_paths();
    if (!paths) return std::unexpected(paths.error());
    return std::vector<std::filesystem::path>{paths->queue_temporary, paths->backup_temporary};
}

std::expected<core::JsonText, std::string> QueueLoad::answer() const {
    // Written here rather than through an object of the JSON library: the
    // members keep this order, and the jobs (up to 8 MiB) are not copied.
    std::string text = exists ? R"({"exists":true,"revision":)" : R"({"exists":false,"revision":)";
    text += std::to_string(revision);
    text += R"(,"jobs":)";
    if (auto written = core::append_compact_json(text, jobs); !written) {
        return std::unexpected(written.error());
    }
    text += backup_exists ? R"(,"backupExists":true})" : R"(,"backupExists":false})";
    return core::JsonText::already_written(std::move(text));
}

template <typename Operation>
auto QueueStore::locked(Operation&& operation) -> decltype(operation()) {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected("Queue storage lock unavailable");
    try {
        return operation();
    } catch (const std::exception& fault) {
        broken_ = true;
        return std::unexpected(std::string("Queue storage failed unexpectedly: ") + fault.what());
    } catch (...) {
        broken_ = true;
        return std::unexpected("Queue storage failed unexpectedly");
    }
}

std::expected<QueueLoad, std::string> QueueStore::load() {
    return locked([&]() -> std::expected<QueueLoad, std::string> {
        auto paths = resolve_paths();
        if (!paths) return std::unexpected(paths.error());

        QueueLoad answer;
        struct stat ignored {};
        answer.backup_exists = ::stat(paths->backup.c_str(), &ignored) == 0;

        auto stored = read_queue_file(paths->queue);
        if (!stored) return std::unexpected(stored.error());
        if (*stored) {
            answer.exists = true;
            answer.revision = (*stored)->revision;
            answer.jobs = std::move((*stored)->jobs);
        }
        return answer;
    });
}

std::expected<std::uint64_t, std::string> QueueStore::save(const core::Json& jobs,
                                                           std::uint64_t expected_revision) {
    return locked([&]() -> std::expected<std::uint64_t, std::string> {
        if (auto checked = check_job_list(jobs); !checked) return std::unexpected(checked.error());

        auto paths = resolve_paths();
        if (!paths) return std::unexpected(paths.error());

        // A damaged or oversized file blocks every save until it is repaired
        // by hand: replacing it would throw away whatever it still holds.
        auto existing = read_queue_bytes(paths->queue);
        if (!existing) return std::unexpected(existing.error());
        std::uint64_t current = 0;
        if (*existing) {
            if (last_written_ && last_written_->bytes == **existing) {
                current = last_written_->revision;
            } else {
                auto stored = parse_queue_file(**existing);
                if (!stored) return std::unexpected(stored.error());
                current = stored->revision;
            }
        }

        if (expected_revision != current) {
            return std::unexpected("Queue changed since it was read: expected revision " +
                                   std::to_string(expected_revision) + ", actual " +
                                   std::to_string(current) + ". Nothing overwritten.");
        }
        if (current == UINT64_MAX) return std::unexpected("Queue revision overflow");
        const std::uint64_t next = current + 1;

        auto encoded = encode_queue_file(next, jobs);
        if (!encoded) return std::unexpected(encoded.error());
        if (encoded->size() > kMaximumQueueFileBytes) {
            return std::unexpected("Queue file is too large; nothing was saved");
        }

        const fs::path directory = paths->queue.parent_path();
        if (directory.empty()) return std::unexpected("App data directory unavailable");
        if (int failed = core::create_private_directories(directory)) {
            return std::unexpected("Cannot create app data directory: " +
                                   core::system_error_text(failed));
        }

        if (*existing) {
            // The backup is refreshed before the queue file is replaced, so a
            // crash between the two leaves the old version in both places. It
            // takes the bytes read above: the lock has been held since, and
            // reading the file a second time only cost time.
            if (auto backed_up = replace_file(paths->backup, paths->backup_temporary, **existing,
                                              "Cannot update queue backup; primary unchanged: ");
                !backed_up) {
                return std::unexpected(backed_up.error());
            }
        }
        if (auto replaced = replace_file(paths->queue, paths->queue_temporary, *encoded,
                                         "Cannot replace queue file: ");
            !replaced) {
            return std::unexpected(replaced.error());
        }
        last_written_ = WrittenQueue{std::move(*encoded), next};
        // Makes the renames themselves durable. Without it a power cut may
        // undo the rename, so the save is not reported as done: the page must
        // not acknowledge orders on the strength of it. The new version is in
        // place all the same, and a page that reloads finds it.
        if (auto flushed = core::flush_directory(directory); !flushed) {
            return std::unexpected("Cannot sync queue directory: " + flushed.error().text());
        }
        return next;
    });
}

}  // namespace parcelo::printing
