// Feeds arbitrary bytes to the JSON reader (both quote settings) and checks that whatever it
// accepts writes out and reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "maker/norb/norb.h"

// Runs each input through the reader once per quote setting, then writes the accepted document,
// reads that text into a second document and writes it again. Any difference aborts, which the
// fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    for (char quote : {'"', '\''}) {
        bson doc;
        if (bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, nullptr) != 0)
            return 0;
        doc.b_quote = quote;
        const char* text = reinterpret_cast<const char*>(data);
        // Length 0 makes the reader go on to a terminating NUL, which fuzzer data lacks, so empty
        // input must not reach it.
        if (size > 0 && bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, text, size, nullptr) == 0) {
            size_t needed = 0;
            // A null buffer only measures; the size includes the NUL.
            if (bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, nullptr, 0, &needed) == 0) {
                std::string out(needed, '\0');
                bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, out.data(), out.size(), &needed);
                bson again;
                // This document keeps the default quote, since the writer emits double quotes.
                bson_init(&again, nullptr, 0, vmem_heap, '.', 10, nullptr);
                if (bson_from_json(&again, 0, nullptr, BSON_FORMAT_JSON, out.c_str(), 0, nullptr) != 0)
                    std::abort();
                std::string twice(needed, '\0');
                bson_to_json(&again, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, twice.data(), twice.size(), &needed);
                if (twice != out)
                    std::abort();
                bson_fini(&again);
            }
        }
        bson_fini(&doc);
    }
    return 0;
}
