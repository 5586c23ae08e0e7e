// Order batches as the extension posts them: reading, the checks of both
// routes, and writing back what was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/order_records.h"

using namespace parcelo::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto batch = read_order_batch(body);
    if (!batch) return 0;
    for (OrderKind kind : {OrderKind::Real, OrderKind::Simulated})
        (void)check_order_batch(*batch, kind);

    // What is written reads back as the same records.
    const std::string written = "[\"tag\"," + write_order_records(batch->orders) + "]";
    auto again = read_order_batch(written);
    if (!again || again->orders != batch->orders) std::abort();
    return 0;
}
