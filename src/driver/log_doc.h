// The {"entries": [...]} document that the record walkers fill, one member document per record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maker/norb/norb.h"

namespace quiven::detail {

class LogDoc {
public:
    LogDoc();
    ~LogDoc();
    LogDoc(const LogDoc&) = delete;
    LogDoc& operator=(const LogDoc&) = delete;

    // The document library's error from setting up, or 0.
    int error() const { return error_; }
    // A new entry document named by its index; 0 when it could not be added.
    bson_off addEntry();
    void addInt(bson_off entry, const char* name, int64_t value);
    void addText(bson_off entry, const char* name, const char* value);
    // Encodes as JSON with its NUL into out (cut at *outsize); *outsize receives the full size.
    // Returns the first error of the document library, or 0.
    int encode(char* out, size_t* outsize);

private:
    bson doc_{};
    bson_off entries_ = 0;
    int64_t next_ = 0;
    int error_ = 0;
};

}  // namespace quiven::detail
