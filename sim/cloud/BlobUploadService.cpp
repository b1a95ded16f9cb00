/*
 * Hands out signed part URLs, collects the parts in memory and closes an upload once its parts add
 * up. The signature ties the two listeners together: start() on the API side makes it and
 * putPart() on the storage side recomputes it, so no token is needed there. The uploads_ map is
 * shared by all handlers, each of which drops expired entries before it looks anything up.
 */
#include "sim/cloud/BlobUploadService.h"

#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceService.h"
#include "sim/cloud/Schema.h"
#include "sim/cloud/State.h"

#include "security/Rfc3339.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace sim::cloud {

using nlohmann::json;

namespace {

constexpr const char* kUnrecoverable = "UnrecoverableBlobUploadError";

// Gathers the differences of all bytes instead of stopping at the first, so for equal lengths the
// time does not show how much of a signature matched.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// The secret is drawn anew for each service object, so URLs signed by an earlier one no longer
// match.
BlobUploadService::BlobUploadService(Context& ctx, DeviceService& devices, int64_t partSize)
    : ctx_(ctx), devices_(devices), partSize_(partSize), secret_(randomToken(32))
{
}

void BlobUploadService::install(Router& api, Router& storage)
{
    using A = Router::Access;
    const std::string upload = "/devices/v2/device/{fguid}/events/blob/upload";
    api.add("POST", upload, A::Bearer, [this](const Call& c) { return start(c); });
    api.add("POST", upload + "/{upload}/complete", A::Bearer, [this](const Call& c) { return complete(c); });
    storage.add("PUT", "/blob/{upload}/{part}", A::Open, [this](const Call& c) { return putPart(c); });
}

// Covers the upload id, the part number and the expiry in one HMAC-SHA256, so changing any of them
// in the URL breaks the match. Part 2 of upload "u" expiring at 4600 signs "u/2/4600".
std::string BlobUploadService::signature(const std::string& uploadId, const std::string& part, const std::string& expires) const
{
    const QByteArray message = QByteArray::fromStdString(uploadId + "/" + part + "/" + expires);
    return QMessageAuthenticationCode::hash(message, QByteArray::fromStdString(secret_), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void BlobUploadService::dropExpired()
{
    const int64_t now = ctx_.clock.now();
    // The limit is the one putPart() uses: an upload is gone from the very second its URLs end.
    std::erase_if(uploads_, [now](const auto& entry) { return entry.second.expires <= now; });
}

Reply BlobUploadService::start(const Call& call)
{
    dropExpired();
    auto device = devices_.target(call, true);
    if (!device)
        return device.error();
    Schema body(call.request.body);
    Upload u;
    u.fguid = (*device)->fguid;
    u.blobId = body.text("blob_id").value_or("");
    u.ts = body.text("ts").value_or("");
    u.size = body.integer("size").value_or(0);
    u.contentType = body.text("content_type").value_or("");
    u.correlationId = body.text("correlation_id", false).value_or("");
    // Absent, null and object metadata all pass; it is checked for its type but not kept.
    if (auto m = body.value("metadata", false); m && !m->is_null() && !m->is_object())
        body.reject("metadata", "value is not a valid dict", "type_error.dict");
    if (u.size < 0)
        body.reject("size", "ensure this value is greater than or equal to 0", "value_error.number.not_ge");
    if (!body.ok())
        return body.reply();
    if (!quiven::fromRfc3339(u.ts))
        return Reply::error(400, "InvalidRFC3339TimestampError");
    if (u.correlationId.empty())
        u.correlationId = State::newId();
    const std::string id = State::newId();
    // Rounds up so that a shorter last part gets its own URL: with a part size of 10, 25 bytes
    // give (25 + 9) / 10 = 3 parts, 20 bytes give 2, and 0 bytes give none. Negative sizes were
    // refused above.
    const size_t count = static_cast<size_t>((u.size + partSize_ - 1) / partSize_);
    u.parts.resize(count);
    u.expires = ctx_.clock.now() + kUrlLifetime;
    const std::string expires = std::to_string(u.expires);
    json urls = json::array();
    for (size_t i = 0; i < count; ++i) {
        // Part numbers in URLs start at 1; putPart() takes the 1 off again to index the vector.
        const std::string part = std::to_string(i + 1);
        urls.push_back(ctx_.storageBase + "blob/" + id + "/" + part + "?expires=" + expires +
                       "&signature=" + signature(id, part, expires));
    }
    json out = {{"device_id", u.fguid}, {"blob_id", u.blobId}, {"ts", u.ts}, {"correlation_id", u.correlationId},
                {"upload_id", id},      {"upload_part_size", partSize_}, {"upload_part_urls", urls}};
    // Stored after the reply is built, because the move empties the strings the reply reads.
    uploads_[id] = std::move(u);
    return Reply::json(out);
}

Reply BlobUploadService::putPart(const Call& call)
{
    dropExpired();
    const std::string id = call.param("upload"), part = call.param("part");
    const std::string expires = call.request.queryValue("expires").value_or("");
    const std::string given = call.request.queryValue("signature").value_or("");
    // This must come before the number parsing below, which throws on text that is not a number. A
    // match shows that start() wrote both the part and the expiry.
    if (given.empty() || !sameText(given, signature(id, part, expires)))
        return Reply::detail(403, "Request signature does not match");
    // Tested ahead of the lookup, so a late PUT is told that it expired, although dropExpired()
    // has already removed its upload.
    if (std::stoll(expires) <= ctx_.clock.now())  // signed by us, so a number
        return Reply::detail(403, "Request has expired");
    auto it = uploads_.find(id);
    const size_t index = std::stoul(part) - 1;
    if (it == uploads_.end() || it->second.completed || index >= it->second.parts.size())
        return Reply::detail(404, "Upload not found");
    // The ETag is the MD5 in hex inside double quotes; complete() compares it as text, so the
    // client must send the quotes back too.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(call.request.body), QCryptographicHash::Md5);
    Part p{call.request.body, "\"" + digest.toHex().toStdString() + "\""};
    Reply r;
    r.contentType = "text/plain";
    r.headers.push_back({"ETag", p.etag});
    // Sending a part again replaces its bytes and its ETag, so completion has to name the latest
    // one.
    it->second.parts[index] = std::move(p);
    return r;
}

Reply BlobUploadService::complete(const Call& call)
{
    dropExpired();
    auto device = devices_.target(call, true);
    if (!device)
        return device.error();
    Schema body(call.request.body);
    auto blobId = body.text("blob_id");
    // The timestamp and the correlation id are checked for their form but not compared with those
    // of the start.
    body.text("ts");
    auto etags = body.texts("etags");
    body.text("correlation_id", false);
    if (!body.ok())
        return body.reply();
    auto it = uploads_.find(call.param("upload"));
    // An unknown upload, another device's, one already completed and a wrong blob id all get the
    // same error.
    if (it == uploads_.end() || it->second.fguid != (*device)->fguid || it->second.completed || it->second.blobId != *blobId)
        return Reply::error(400, kUnrecoverable);
    Upload& u = it->second;
    // Every part, in part order, and the bytes that were announced.
    bool whole = etags->size() == u.parts.size();
    int64_t bytes = 0;
    for (size_t i = 0; whole && i < u.parts.size(); ++i) {
        // The part is tested for presence before its ETag is read; a missing or different one ends
        // the loop. With a part size of 10, an announced size of 25 is met by 10 + 10 + 5.
        whole = u.parts[i] && u.parts[i]->etag == (*etags)[i];
        bytes += whole ? static_cast<int64_t>(u.parts[i]->bytes.size()) : 0;
    }
    if (!whole || bytes != u.size)
        return Reply::error(400, kUnrecoverable);
    // From here putPart() and a second complete() refuse this upload, though view() lists it until
    // it expires. Every part is known to be present, so the loop below may dereference them all.
    u.completed = true;
    // Joined: only the ETags are still needed, so a run of large uploads does not pile up bytes.
    for (auto& p : u.parts)
        std::string().swap(p->bytes);
    return Reply::json({{"upload_completed", true}});
}

json BlobUploadService::view()
{
    dropExpired();
    json out = json::array();
    for (const auto& [id, u] : uploads_) {
        // Counts the slots that are filled, which still holds after completion because only their
        // bytes were emptied.
        size_t received = 0;
        for (const auto& p : u.parts)
            received += p ? 1 : 0;
        out.push_back({{"upload_id", id}, {"fguid", u.fguid}, {"blob_id", u.blobId}, {"size", u.size},
                       {"content_type", u.contentType}, {"parts", u.parts.size()}, {"received", received},
                       {"completed", u.completed}});
    }
    return out;
}

}  // namespace sim::cloud
