/*
 * Gives printing tests a private file system and lets them inspect what the application leaves
 * there. PrintingEnvironment creates its folders under one temporary root and names them in
 * environment variables, so it has to be built before the code under test looks up a path. Free
 * helpers read and write whole files and build byte blocks that start like a PDF, while
 * CapturedStderr swaps the error stream for a file and puts it back. The environment and the
 * stderr descriptor belong to the whole process, so objects of these classes that overlap must be
 * nested.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::printing::testing {

// A home, a data directory, a Downloads folder and a temporary directory of
// the test's own, named by the environment variables the application reads.
class PrintingEnvironment {
  public:
    // Each initializer calls make(), which reads root_, so the folder exists before its variable
    // names it. This works only because root_ is declared ahead of the ScopedEnv members.
    PrintingEnvironment()
        : home_("HOME", make("home").c_str()),
          data_("XDG_DATA_HOME", make("data").c_str()),
          downloads_("XDG_DOWNLOAD_DIR", make("home/Downloads").c_str()),
          temporary_("TMPDIR", make("tmp").c_str()) {}

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path downloads() const { return root() / "home/Downloads"; }
    std::filesystem::path temporary() const { return root() / "tmp"; }
    // The constructor makes "data" but not this folder below it. A test can therefore check
    // whether the application created it, and has to create it before placing files there itself.
    std::filesystem::path app_data() const { return root() / "data/com.tolvane.desktop"; }
    std::filesystem::path queue_file() const { return app_data() / "print-queue-v1.json"; }

    // Files the submission left in the temporary directory ("parcelo-PID-NANOS.pdf").
    std::vector<std::filesystem::path> print_files_left() const {
        std::vector<std::filesystem::path> left;
        for (const auto& file : files_in(temporary())) {
            const std::string name = file.filename().string();
            if (name.starts_with("parcelo-") && name.ends_with(".pdf")) left.push_back(file);
        }
        return left;
    }

    // Takes, in Downloads, every name "<stem>-<milliseconds>.<extension>" an
    // export could choose within the next ten seconds, each holding "mine".
    void take_export_names_of_next_ten_seconds(const std::string& stem,
                                               const std::string& extension) const;

    // Lists direct entries only, folders included, in no particular order. A missing folder makes
    // directory_iterator throw instead of giving an empty list.
    std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
        return files;
    }

  private:
    // Creates missing parents too, and accepts a folder that is already there: "home/Downloads" is
    // made after "home" and works either way.
    std::filesystem::path make(const char* relative) {
        auto path = root_.path() / relative;
        std::filesystem::create_directories(path);
        return path;
    }

    // Must stay the first member: the ones below are initialized from paths under it, and members
    // are destroyed in reverse order, so the folders outlast the ScopedEnv objects.
    test_support::TempDir root_;
    test_support::ScopedEnv home_;
    test_support::ScopedEnv data_;
    test_support::ScopedEnv downloads_;
    test_support::ScopedEnv temporary_;
};

// Returns nullopt when the file cannot be opened, which keeps a missing file distinct from an
// empty one, read as "".
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the previous content. The parent folder must already exist, since opening a stream
// creates the file but no directories.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void PrintingEnvironment::take_export_names_of_next_ten_seconds(
    const std::string& stem, const std::string& extension) const {
    // The clock is read once, so the range is fixed: with now = 5000 the names run from 5000 to
    // 14999, which is 10,000 files.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (long long ms = now; ms < now + 10'000; ++ms) {
        write_file(downloads() / (stem + "-" + std::to_string(ms) + "." + extension), "mine");
    }
}

// A PDF of exactly `size` bytes (at least 8): the signature, then filler.
inline std::vector<std::uint8_t> pdf_of_size(std::size_t size) {
    // Filling first and then overlaying the signature keeps the length exact: size 12 gives the
    // nine signature bytes and "xxx", size 8 gives "%PDF-1.4" without its newline.
    std::vector<std::uint8_t> bytes(size, 'x');
    const std::string head = "%PDF-1.4\n";
    for (std::size_t i = 0; i < head.size() && i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(head[i]);
    return bytes;
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Sends the process's standard error to a file until text() is called.
class CapturedStderr {
  public:
    // Flushing first sends text already buffered to the old destination, not into the capture. The
    // duplicate in saved_ is what lets restore() find that destination again.
    CapturedStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(file_.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture before reading, so buffered output reaches the file first. A second call
    // reads the same file again; later stderr output is not in it.
    std::string text() {
        restore();
        return read_file(file_.path()).value_or("");
    }

  private:
    struct TempFile {
        test_support::TempDir dir;
        std::filesystem::path path() const { return dir.path() / "stderr"; }
    };
    // Runs from both text() and the destructor; saved_ at -1 marks the work as done, so the second
    // call changes nothing. The flush has to come before dup2, or buffered text would go to the
    // real stderr.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    // Outlives the destructor's body, so stderr is already switched back when the folder holding
    // the capture file goes.
    TempFile file_;
    int saved_ = -1;
};

}  // namespace parcelo::printing::testing
