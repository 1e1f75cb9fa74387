// Encoding and decoding a property bag of about 1 MB of mixed values.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "common/ber/xr_propertybag.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

// Bools, ints, doubles, strings, date-times, blobs and nested bags under
// 1000 keys (so most keys hold several values).
void fill(XrPropertyBag& bag, int target_bytes)
{
    XrByteArray blob_bytes;
    for (int i = 0; i < 64; ++i)
        blob_bytes.append_byte(static_cast<BYTE>(i));
    int i = 0;
    // The probe holds the latest trial encoding and is refreshed after each 1000 values, so the
    // bag ends up somewhat above the target, by less than one such batch.
    for (XrByteArray probe; probe.get_num_items() < target_bytes; ++i) {
        const int key = i % 1000;
        // 1000 is not a multiple of 7, so a key gets another type on each round: key 0 gets a bool
        // at i = 0 and a nested bag at i = 1000, where the remainder is 6.
        switch (i % 7) {
        case 0: bag.add_bool(key, i % 2 == 0); break;
        case 1: bag.add_int(key, i * 7919); break;
        case 2: bag.add_double(key, i * 0.37); break;
        case 3: bag.add_string(key, XrString(L"Kestrova street name \u00E4\u00F6")); break;
        case 4: bag.add_datetime(key, XrDatetime(1234567890 + i)); break;
        case 5: {
            auto blob = std::make_unique<XrByteArray>();
            *blob = blob_bytes;
            bag.add_blob(key, std::move(blob));
            break;
        }
        default: {
            auto nested = std::make_unique<XrPropertyBag>();
            nested->add_int(1, i);
            nested->add_string(2, XrString(L"nested"));
            bag.add_bag(key, std::move(nested));
            break;
        }
        }
        // Encoding the whole bag after each value would make filling it quadratic, hence the check
        // once per 1000.
        if (i % 1000 == 999) {
            probe.remove_all();
            bag.encode(probe);
        }
    }
}

void BM_EncodeBag(benchmark::State& state)
{
    XrPropertyBag bag;
    fill(bag, 1 << 20);
    // Kept outside the loop because its size is needed afterwards for the byte count.
    XrByteArray out;
    for (auto _ : state) {
        out.remove_all();
        bag.encode(out);
        benchmark::DoNotOptimize(out.get_items());
    }
    // The bag does not change between iterations, so the size of the last encoding holds for all
    // of them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.get_num_items());
}
BENCHMARK(BM_EncodeBag)->Unit(benchmark::kMillisecond);

void BM_DecodeBag(benchmark::State& state)
{
    XrPropertyBag bag;
    fill(bag, 1 << 20);
    XrByteArray encoded;
    bag.encode(encoded);
    for (auto _ : state) {
        // A new reader per iteration starts again at the first byte; encoded must outlive it and
        // stay unchanged.
        XrMemoryStorageAccessor input(true, encoded.get_items(), static_cast<std::uint32_t>(encoded.get_num_items()), false);
        // A new bag per iteration, so values do not add up across decodes; its destruction is
        // timed as well.
        XrPropertyBag back;
        if (back.decode(&input) != XrPropertyBag::OK)
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encoded.get_num_items());
}
BENCHMARK(BM_DecodeBag)->Unit(benchmark::kMillisecond);

} // namespace
