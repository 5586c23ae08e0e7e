/*
 * Converts the print queue between its file text and a revision with a list of job records, and
 * holds the rules a job list must meet. parse_queue_file checks the top-level members, then
 * applies check_job_list before it gives the jobs out. encode_queue_file does not check jobs
 * itself, so QueueStore::save calls check_job_list first.
 */
#include "printing/queue_file.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/json_writer.h"
#include "core/unicode_text.h"

namespace parcelo::printing {
namespace {

// Compared exactly, case included. A stored job with a status not listed here makes the whole file
// fail to parse, which blocks loading, so dropping an entry can lock out existing queues.
constexpr std::array<std::string_view, 6> kJobStatuses = {"pending",   "printing", "submitted",
                                                          "uncertain", "tested",   "failed"};

std::unexpected<std::string> invalid(std::string_view description) {
    return std::unexpected("Queue data is invalid; it was NOT replaced: " +
                           std::string(description));
}

// The index counts from zero: the first job is reported as "Job 0".
std::unexpected<std::string> job_failure(std::size_t index, std::string_view what) {
    return std::unexpected("Job " + std::to_string(index) + " " + std::string(what));
}

// The pointer refers into the object and is good only while that is neither changed nor destroyed.
const core::Json* member(const core::Json& object, std::string_view name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::expected<StoredQueue, std::string> parse_queue_file(std::string_view text) {
    auto parsed = core::parse_strict_json(text);
    if (!parsed) return invalid(parsed.error());
    core::Json& root = *parsed;
    if (!root.is_object()) return invalid("expected a JSON object");

    const core::Json* schema = member(root, "schema_version");
    const core::Json* revision = member(root, "revision");
    // Looked up without member() because the jobs are moved out at the end, which a const pointer
    // would not allow.
    auto jobs_member = root.find("jobs");
    core::Json* jobs = jobs_member == root.end() ? nullptr : &*jobs_member;
    if (schema == nullptr) return invalid("missing member \"schema_version\"");
    if (revision == nullptr) return invalid("missing member \"revision\"");
    if (jobs == nullptr) return invalid("missing member \"jobs\"");

    auto schema_version = core::json_uint64(*schema);
    if (!schema_version || *schema_version > UINT32_MAX) {
        return invalid("\"schema_version\" is not an unsigned 32-bit integer");
    }
    auto revision_number = core::json_uint64(*revision);
    if (!revision_number) return invalid("\"revision\" is not an unsigned 64-bit integer");
    if (!jobs->is_array()) return invalid("\"jobs\" is not an array");

    // A version such as 2 is a well-formed file of another format and gets its own message, while
    // 4294967296 does not fit 32 bits and is invalid above.
    if (*schema_version != 1) {
        return std::unexpected("Unsupported queue format " + std::to_string(*schema_version) +
                               "; existing data was NOT modified");
    }
    if (auto checked = check_job_list(*jobs); !checked) return std::unexpected(checked.error());
    return StoredQueue{*revision_number, std::move(*jobs)};
}

// Expects an array, since the jobs are reached by index; parse_queue_file tests for one before
// calling.
std::expected<void, std::string> check_job_list(const core::Json& jobs) {
    if (jobs.size() > kMaximumQueueJobs) return std::unexpected("Queue limit exceeded (1000 jobs)");

    // Holds views of the id strings inside jobs, not copies; they stay valid because jobs is not
    // changed during the check.
    std::unordered_set<std::string_view> ids;
    ids.reserve(jobs.size());
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const core::Json& job = jobs[index];
        // member() is only used on objects, so a job that is a number or a list is reported as
        // missing its id.
        const core::Json* id = job.is_object() ? member(job, "id") : nullptr;
        if (id == nullptr || !id->is_string()) return job_failure(index, "is missing string id");

        // Blankness ignores surrounding white space; sameness does not, so "A"
        // and " A" are two jobs.
        const std::string& id_text = id->get_ref<const std::string&>();
        if (core::trim_unicode_whitespace(id_text).empty() || !ids.insert(id_text).second) {
            return job_failure(index, "has an empty or duplicate id");
        }

        const core::Json* buyer = member(job, "buyer");
        if (buyer == nullptr || !buyer->is_string()) return job_failure(index, "is missing buyer");

        const core::Json* status = member(job, "status");
        if (status == nullptr || !status->is_string() ||
            std::ranges::find(kJobStatuses, status->get_ref<const std::string&>()) ==
                kJobStatuses.end()) {
            return job_failure(index, "has an unrecognized status");
        }
    }
    return {};
}

std::expected<std::string, std::string> encode_queue_file(std::uint64_t revision,
                                                          const core::Json& jobs) {
    // The top-level members are written by hand because their order is fixed,
    // while the JSON object type keeps its members sorted.
    std::string text;
    // Roughly what a job of the page's takes, so the text is rarely reallocated.
    text.reserve(64 + jobs.size() * 384);
    // The version written has to be the one parse_queue_file accepts, or the next load would
    // refuse the file. Revision 7 with no jobs gives {"schema_version":1,"revision":7,"jobs":[]}.
    text.append("{\"schema_version\":1,\"revision\":").append(std::to_string(revision));
    text.append(",\"jobs\":");
    if (auto written = core::append_compact_json(text, jobs); !written) {
        return std::unexpected("Cannot serialize queue: " + written.error());
    }
    text.push_back('}');
    return text;
}

}  // namespace parcelo::printing
