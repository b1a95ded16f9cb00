// Decoding the cloud's device listing into records against parsing the same text alone, in one
// run: a list of 1000 fully populated `GeneralDeviceDetails`. Goal: at most 2.5 times the parse.
#include "cloud/models/GeneralDeviceDetails.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Writes the JSON text by hand instead of dumping it from a document, giving one array of `count`
// objects that differ only in the index set into three of their strings. A count of 0 gives "[]".
std::string deviceListing(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The comma goes before every object but the first, since strict JSON refuses one after
        // the last.
        text += (i ? "," : "");
        // The raw string is broken wherever the index goes in: for i = 7 the fguid ends in "-7",
        // the serial number is "SN7" and the name "Lab drive 7".
        text += R"({"enabled":true,"fguid":"00112233-4455-6677-8899-)" + n +
                R"(","target_fguid":"F-0","aliased_fguids":["F-9","F-8"],)"
                R"("device_info":{"vendor":"quiven","model":"Dorvex","capacity":{"size":96000000000000,"used":1200000000,"free":94800000000000,"data":80000000000000,"parity":16000000000000,"other":0},)"
                R"("sku":"DX-12","serial_no":"SN)" + n + R"(","device_type":1,"device_name":"Lab drive )" + n +
                R"(","fw_version":"2.1.0"},"device_auth_pub_key":"04a1b2c3d4e5f60718293a4b5c6d7e8f","addl_product_skus":["SKU-2"],)"
                R"("customer_registration_date":9007199254740993,"first_poweron_date":1700000000,)"
                R"("primary_contact":{"email":"ops@example.org","display_note":"rack 4"},"tags":["lab","night"],)"
                R"("telemetry_enabled":true,"provisioned_acct_kguid":"g-1","auth_mode":2,)"
                R"("provisioned_acct_pub_key":{"kty":"EC","use":"sig","crv":"P-256","x":"WKn-ZIGevcwGIyyrzFoZNBdaq9_TsqzGl96oc0CWuis",)"
                R"("y":"y77t-RvAHRKTsSGdIYUfweuOvwrvDD-Q3Hv5J0fSKbE","kguid":"g-1","kid":"k-1"},)"
                R"("retained_until_ts":"2027-01-01T00:00:00Z","projects":[["P-1","1700000001"],["P-2","1700000002"]],)"
                R"("admin_recovery_code":"1234-5678","location":{"lat":"52.52","long":"13.40","last_updated_ts":1700000003}})";
    }
    return text + "]";
}

// Built once, before the benchmarks run, so that the cost of building it falls in neither timing
// and both read the same bytes.
const std::string kListing = deviceListing(1000);

void BM_ParseOnly(benchmark::State& state)
{
    // The parsed document is a temporary, so freeing it is timed as well, just as the decoded
    // records are freed inside the other loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(kListing));
}

void BM_DecodeDeviceDetails(benchmark::State& state)
{
    for (auto _ : state) {
        auto details = quiven::json::decode<std::vector<quiven::GeneralDeviceDetails>>(kListing);
        // A decode that fails or comes back short might finish sooner and flatter the ratio, so it
        // is reported as an error. The null test comes first because size() needs a value.
        if (!details || details->size() != 1000)
            state.SkipWithError("the listing did not decode");
        benchmark::DoNotOptimize(details);
    }
}

BENCHMARK(BM_ParseOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDeviceDetails)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names must match the registered functions, the measured one before its baseline: 50 ms
    // of decoding over 25 ms of parsing gives 2.0, within 2.5.
    return bench::runWithRatios(argc, argv,
                               {{"device details decode / parse alone:", "BM_DecodeDeviceDetails", "BM_ParseOnly", 2.5}});
}
