/*
 * Turns the answer to a BLOB upload's start request and both completion records into JSON and
 * back. Each decode reads its fields in turn and gives the first failure as its result, so a
 * caller gets a whole record or an error. Part addresses get one check more than their type,
 * isURLText, made only when reading.
 */
#include "telemetryevents/BlobUploadRecords.h"

namespace quiven {

bool isURLText(const std::string& text)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !letter(text[0]))
        return false;
    for (size_t i = 1; i < colon; ++i)
        if (!letter(text[i]) && !digit(text[i]) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return false;
    // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and
    // fail as control characters.
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace quiven

namespace quiven::json {

namespace {

// One bad address fails the whole list, since the parts are matched to addresses by position. The
// error's path names the entry, ending in "upload_part_urls[1]" for the second one. An empty list
// passes.
Result<std::vector<std::string>> decodeURLs(const ObjectReader& object, std::string_view key)
{
    QV_TRY(auto urls, object.required<std::vector<std::string>>(key));
    for (size_t i = 0; i < urls.size(); ++i)
        if (!isURLText(urls[i]))
            return std::unexpected(
                DecodeError{object.node().path + "." + std::string(key) + "[" + std::to_string(i) + "]",
                            "not a valid URL"});
    return urls;
}

}  // namespace

Result<DCSMBlobUploadResponse> Coder<DCSMBlobUploadResponse>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    DCSMBlobUploadResponse response;
    QV_TRY(response.deviceID, object.required<std::string>("device_id"));
    QV_TRY(response.blobID, object.required<std::string>("blob_id"));
    QV_TRY(response.ts, object.required<Date>("ts"));
    QV_TRY(response.correlationID, object.required<std::string>("correlation_id"));
    QV_TRY(response.uploadID, object.required<std::string>("upload_id"));
    QV_TRY(response.uploadPartSize, object.required<int64_t>("upload_part_size"));
    QV_TRY(response.uploadPartURLs, decodeURLs(object, "upload_part_urls"));
    return response;
}

// Writes the addresses as they stand; a text that is no URL is written here but refused by decode.
Value Coder<DCSMBlobUploadResponse>::encode(const DCSMBlobUploadResponse& response)
{
    ObjectWriter writer;
    writer.set("device_id", response.deviceID);
    writer.set("blob_id", response.blobID);
    writer.set("ts", response.ts);
    writer.set("correlation_id", response.correlationID);
    writer.set("upload_id", response.uploadID);
    writer.set("upload_part_size", response.uploadPartSize);
    writer.set("upload_part_urls", response.uploadPartURLs);
    return writer.take();
}

Result<DCSMCompleteBlobUploadBody> Coder<DCSMCompleteBlobUploadBody>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    DCSMCompleteBlobUploadBody body;
    QV_TRY(body.blobID, object.required<std::string>("blob_id"));
    QV_TRY(body.ts, object.required<Date>("ts"));
    QV_TRY(body.eTags, object.required<std::vector<std::string>>("etags"));
    // The one field that may be missing here; encode leaves it out again when it is absent.
    QV_TRY(body.correlationID, object.optional<std::string>("correlation_id"));
    return body;
}

Value Coder<DCSMCompleteBlobUploadBody>::encode(const DCSMCompleteBlobUploadBody& body)
{
    ObjectWriter writer;
    writer.set("blob_id", body.blobID);
    writer.set("ts", body.ts);
    writer.set("etags", body.eTags);
    writer.setOptional("correlation_id", body.correlationID);
    return writer.take();
}

Result<DCSMBlobUploadCompleteResponse> Coder<DCSMBlobUploadCompleteResponse>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    DCSMBlobUploadCompleteResponse response;
    // A false value is a good answer to decode; only a missing or wrongly typed field is an error.
    QV_TRY(response.uploadCompleted, object.required<bool>("upload_completed"));
    return response;
}

Value Coder<DCSMBlobUploadCompleteResponse>::encode(const DCSMBlobUploadCompleteResponse& response)
{
    ObjectWriter writer;
    writer.set("upload_completed", response.uploadCompleted);
    return writer.take();
}

}  // namespace quiven::json
