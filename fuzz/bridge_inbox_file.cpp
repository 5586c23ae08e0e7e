// Inbox files as they may be found on disk: reading, and writing back what
// was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/inbox.h"

using namespace parcelo::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto inbox = read_inbox(text);
    if (!inbox) return 0;
    const std::string written = write_inbox(*inbox);
    auto again = read_inbox(written);
    if (!again || *again != *inbox || write_inbox(*again) != written) std::abort();
    return 0;
}
