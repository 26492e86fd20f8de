// A match record: any bytes are read or reported with a line, and whatever
// was read can be replayed and sought through without harm.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/match_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    record::Record r;
    const bool whole = record::ReadRecord(std::string_view(reinterpret_cast<const char*>(data), size), r);
    if (whole != r.damage.empty()) __builtin_trap();
    if (!whole && r.damage.rfind("line ", 0) != 0) __builtin_trap();
    record::ReplayState state;
    for (const auto& e : r.events) state.Apply(e);
    for (const auto& k : r.keyframes) {
        if (k.eventsBefore > r.events.size()) __builtin_trap();
        record::SeekTo(r, k.ms, state);
        (void)state.CompareUnits(k);
    }
    record::SeekTo(r, INT64_MAX, state);
    return 0;
}
