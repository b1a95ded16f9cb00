// The records of the two devices API requests of a BLOB upload: the start request's body and
// answer, and the completion request's body and answer. The parts themselves carry raw bytes and
// no record. Every record reads and writes; optional fields are left out when absent and read as
// absent when missing or null; keys not named are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.h"
#include "security/JSONCoders.h"
#include "security/Rfc3339.h"

namespace quiven {

// The start body, for metadata values of the caller's type T (any type with a JSON coder).
template <class T>
struct DCSMStartBlobUploadBody {
    std::string blobID;                                 // "blob_id"
    Date ts;                                            // "ts"
    int64_t size = 0;                                   // "size": bytes of the whole object
    std::string contentType;                            // "content_type"
    std::optional<std::string> correlationID;           // "correlation_id"
    std::optional<std::map<std::string, T>> metadata;   // "metadata"; {} is kept

    bool operator==(const DCSMStartBlobUploadBody&) const = default;
};

struct DCSMBlobUploadResponse {
    std::string deviceID;                    // "device_id"
    std::string blobID;                      // "blob_id"
    Date ts;                                 // "ts"
    std::string correlationID;               // "correlation_id": required here
    std::string uploadID;                    // "upload_id": goes into the completion's path
    int64_t uploadPartSize = 0;              // "upload_part_size": bytes of every part but the last
    std::vector<std::string> uploadPartURLs; // "upload_part_urls": one address per part, in part order

    bool operator==(const DCSMBlobUploadResponse&) const = default;
};

struct DCSMCompleteBlobUploadBody {
    std::string blobID;                       // "blob_id"
    Date ts;                                  // "ts"
    std::vector<std::string> eTags;           // "etags": in part order
    std::optional<std::string> correlationID; // "correlation_id"

    bool operator==(const DCSMCompleteBlobUploadBody&) const = default;
};

struct DCSMBlobUploadCompleteResponse {
    bool uploadCompleted = false;  // "upload_completed"; the upload run does not examine it

    bool operator==(const DCSMBlobUploadCompleteResponse&) const = default;
};

// An address text as a part URL must be: a scheme of a letter and then letters, digits, "+",
// "-" or ".", a ":", and no blank or control character anywhere.
bool isURLText(const std::string& text);

}  // namespace quiven

template <class T>
struct quiven::json::Coder<quiven::DCSMStartBlobUploadBody<T>> {
    static Result<quiven::DCSMStartBlobUploadBody<T>> decode(const Node& n)
    {
        QV_TRY(auto object, ObjectReader::from(n));
        quiven::DCSMStartBlobUploadBody<T> body;
        QV_TRY(body.blobID, object.required<std::string>("blob_id"));
        QV_TRY(body.ts, object.required<quiven::Date>("ts"));
        QV_TRY(body.size, object.required<int64_t>("size"));
        QV_TRY(body.contentType, object.required<std::string>("content_type"));
        QV_TRY(body.correlationID, object.optional<std::string>("correlation_id"));
        QV_TRY(body.metadata, (object.optional<std::map<std::string, T>>("metadata")));
        return body;
    }
    static Value encode(const quiven::DCSMStartBlobUploadBody<T>& body)
    {
        ObjectWriter writer;
        writer.set("blob_id", body.blobID);
        writer.set("ts", body.ts);
        writer.set("size", body.size);
        writer.set("content_type", body.contentType);
        writer.setOptional("correlation_id", body.correlationID);
        writer.setOptional("metadata", body.metadata);
        return writer.take();
    }
};
template <>
struct quiven::json::Coder<quiven::DCSMBlobUploadResponse> {
    static Result<quiven::DCSMBlobUploadResponse> decode(const Node& n);
    static Value encode(const quiven::DCSMBlobUploadResponse& response);
};
template <>
struct quiven::json::Coder<quiven::DCSMCompleteBlobUploadBody> {
    static Result<quiven::DCSMCompleteBlobUploadBody> decode(const Node& n);
    static Value encode(const quiven::DCSMCompleteBlobUploadBody& body);
};
template <>
struct quiven::json::Coder<quiven::DCSMBlobUploadCompleteResponse> {
    static Result<quiven::DCSMBlobUploadCompleteResponse> decode(const Node& n);
    static Value encode(const quiven::DCSMBlobUploadCompleteResponse& response);
};
