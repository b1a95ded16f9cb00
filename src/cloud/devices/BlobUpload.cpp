/*
 * Carries one blob upload from the answer to its start request through to the completion request,
 * as a chain of callbacks. started checks the plan in the answer, stores it and sends the first
 * part; partDone keeps the part's ETag and either sends the next part or calls complete. Every
 * outcome passes through finish, which calls the caller's completion at most once. Each pending
 * callback holds a shared pointer to the run, which keeps it alive between requests. response_ and
 * eTags_ are set before the first part goes out, and the later steps rely on that.
 */
#include "cloud/devices/BlobUpload.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "foundation/host/AppLog.h"
#include "cloud/devices/DevicesAPIClient.h"

namespace quiven {

namespace {

// Reported both for a refused plan and for a failed part, so the actual reason is found only in
// the log.
const DeviceAPIError kUnrecoverable = DeviceAPIError(DeviceAPIErrorTable::Case::unrecoverableBlobUpload);

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// https anywhere; http only to this machine, where the traffic never leaves it.
bool isAllowedPartAddress(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Text such as "https:/p" parses but names no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "https" || (scheme == "http" && isLoopback(url));
}

std::optional<std::string> headerValue(const HTTPResponse& response, std::string_view name)
{
    // Field names are compared without regard to case, and the first match wins. The casts matter
    // because tolower is undefined for negative char values.
    for (const auto& [field, value] : response.headers)
        if (std::equal(field.begin(), field.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return value;
    return std::nullopt;
}

// Bytes that are no UTF-8 make no text: the line then carries an empty one.
bool isUtf8(const std::string& text)
{
    // Decoding puts U+FFFD in place of malformed bytes, so encoding the result again gives
    // different bytes. The raw view copies nothing and must not outlive text.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

std::string describe(const BlobUpload::OtherError& error)
{
    return std::visit([](const auto& e) { return e.localizedDescription(); }, error);
}

std::shared_ptr<BlobUpload> BlobUpload::make(const DevicesAPIClient& client, std::string authToken,
                                             std::string deviceID, std::string blobID, Date ts,
                                             std::string contentType, std::shared_ptr<const std::string> data,
                                             std::optional<std::string> correlationID, Completion completion)
{
    // The constructor is private, so std::make_shared cannot reach it. Creating runs only here
    // ensures that a shared_ptr owns each one, as shared_from_this requires.
    return std::shared_ptr<BlobUpload>(new BlobUpload(client, std::move(authToken), std::move(deviceID),
                                                      std::move(blobID), ts, std::move(contentType), std::move(data),
                                                      std::move(correlationID), std::move(completion)));
}

// The run keeps its own copy of the client, so the caller's may go away meanwhile. Null data is
// replaced by an empty string, which lets size and sendPart dereference data_ without a check.
BlobUpload::BlobUpload(const DevicesAPIClient& client, std::string authToken, std::string deviceID, std::string blobID,
                       Date ts, std::string contentType, std::shared_ptr<const std::string> data,
                       std::optional<std::string> correlationID, Completion completion)
    : client_(std::make_unique<DevicesAPIClient>(client)),
      authToken_(std::move(authToken)),
      deviceID_(std::move(deviceID)),
      blobID_(std::move(blobID)),
      contentType_(std::move(contentType)),
      ts_(ts),
      data_(data ? std::move(data) : std::make_shared<const std::string>()),
      correlationID_(std::move(correlationID)),
      completion_(std::move(completion))
{
}

std::optional<std::string> BlobUpload::refusedPlan(const DCSMBlobUploadResponse& response, int64_t size)
{
    const int64_t partSize = response.uploadPartSize;
    // Checked first, because the part size is the divisor below.
    if (partSize < 1)
        return fmt::format("part size {} is below 1", partSize);
    // The number of parts is the size divided by the part size, rounded up: 10 bytes in parts of 4
    // need (10 - 1) / 4 + 1 = 3, and 8 bytes need 7 / 4 + 1 = 2. Subtracting first avoids the
    // overflow that adding a large part size could cause.
    const auto count = static_cast<int64_t>(response.uploadPartURLs.size());
    // As many parts as the bytes need, each but the last whole; no data, no part.
    const bool covers = count == 0 ? size == 0 : size >= 1 && (size - 1) / partSize + 1 == count;
    if (!covers)
        return fmt::format("{} parts of {} bytes do not cover {} bytes", count, partSize, size);
    for (const auto& url : response.uploadPartURLs)
        if (!isAllowedPartAddress(url))
            return fmt::format("part address {} is neither https nor http to this machine", addressForLog(url));
    return std::nullopt;
}

std::string BlobUpload::addressForLog(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    return parsed.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toStdString();
}

void BlobUpload::started(std::optional<DCSMBlobUploadResponse> response, std::optional<DeviceAPIError> named,
                         std::optional<CloudAPIError> other)
{
    // The start request itself failed: both errors are passed on as they came, and the named one
    // is preferred for the log line.
    if (!response) {
        const std::string description =
            named ? named->localizedDescription() : other ? other->localizedDescription() : std::string();
        cloudLog().log(fmt::format("failed to start BLOB upload: {}", description));
        std::optional<OtherError> passed;
        if (other)
            passed = std::move(*other);
        finish(named, std::move(passed));
        return;
    }
    if (auto refused = refusedPlan(*response, size())) {
        cloudLog().log(fmt::format("BLOB upload start answer does not fit the data: {}", *refused));
        cloudLog().log(fmt::format("failed to start BLOB upload: {}", kUnrecoverable.localizedDescription()));
        finish(std::nullopt, OtherError(kUnrecoverable));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // One empty slot per part; from here on the length of eTags_ tells sendPart and partDone
        // which part is the last.
        eTags_.assign(response->uploadPartURLs.size(), std::nullopt);
        response_ = std::move(response);
        if (!eTags_.empty())
            parts_ = HTTPSession::make(CloudAPI::kTimeoutInterval);
    }
    // Empty data has no parts, so no session is made and the completion request goes out at once
    // with an empty ETag list.
    if (eTags_.empty())
        complete();
    else
        sendPart(0);
}

void BlobUpload::sendPart(size_t index)
{
    const int64_t partSize = response_->uploadPartSize;
    // With 10 bytes and a part size of 4 the ranges are 0 to 4, 4 to 8 and 8 to 10. refusedPlan
    // has made sure that begin lies inside the data, so end - begin cannot wrap around.
    const size_t begin = static_cast<size_t>(index * partSize);
    const size_t end = index + 1 == eTags_.size() ? data_->size() : std::min(data_->size(), begin + size_t(partSize));
    HTTPRequest request;
    request.method = "PUT";
    request.url = QUrl(QString::fromStdString(response_->uploadPartURLs[index])).toEncoded().toStdString();
    request.setValue(contentType_, "Content-Type");
    // The body refers to a range of the shared data, so the part's bytes are not copied here.
    request.sharedBody = HTTPRequest::SharedBody{data_, begin, end - begin};
    parts_->dataTask(std::move(request), [self = shared_from_this(), index](std::optional<std::string> body,
                                                                            std::optional<HTTPResponse> response,
                                                                            std::optional<TransportError> error) {
        self->partDone(index, body, response, error);
    });
}

void BlobUpload::partDone(size_t index, const std::optional<std::string>& body,
                          const std::optional<HTTPResponse>& response, const std::optional<TransportError>& error)
{
    // Whether failure is set decides, not its text: a 500 reply without a body leaves an empty
    // string and still ends the run. A part succeeds only with a status below 400 and an ETag.
    std::optional<std::string> failure;
    std::optional<std::string> eTag;
    if (error)
        failure = error->localizedDescription;
    else if (!response)
        failure = "Could not cast URLResponse to HTTPURLResponse.";
    else if (response->statusCode >= 400)
        failure = body && isUtf8(*body) ? *body : std::string();
    else if (!(eTag = headerValue(*response, "etag")))
        failure = "ETag header missing from BLOB part upload response.";

    if (failure) {
        cloudLog().log(fmt::format("BLOB part upload failed, upload cancelled: {} ({})", *failure,
                                   addressForLog(response_->uploadPartURLs[index])));
        // The answer that ends the run is this part's: the caller hears of it on the client's
        // queue, as of every other end of the run after the start.
        client_->cloud().session()->queue().async(
            [self = shared_from_this()] { self->finish(std::nullopt, OtherError(kUnrecoverable)); });
        return;
    }
    eTags_[index] = std::move(eTag);
    if (index + 1 < eTags_.size())
        sendPart(index + 1);
    else
        complete();
}

void BlobUpload::complete()
{
    std::vector<std::string> eTags;
    eTags.reserve(eTags_.size());
    // Every slot is filled by now, since the last part is sent only after each earlier one has
    // stored its tag. The tags are moved out, so this can run only once per run.
    for (auto& e : eTags_)
        eTags.push_back(std::move(*e));
    client_->completeBlobUpload(
        authToken_, deviceID_, response_->uploadID, blobID_, ts_, std::move(eTags), correlationID_,
        [self = shared_from_this()](std::optional<DCSMBlobUploadCompleteResponse>, std::optional<DeviceAPIError> named,
                                    std::optional<CloudAPIError> other) {
            // The absence of both errors is what counts as success; the content of the reply is
            // not looked at.
            if (!named && !other) {
                cloudLog().log(fmt::format("BLOB upload successful: {}", self->blobID_));
                self->finish(std::nullopt, std::nullopt);
                return;
            }
            std::optional<OtherError> passed;
            if (other)
                passed = std::move(*other);
            self->finish(named, std::move(passed));
        });
}

void BlobUpload::finish(std::optional<DeviceAPIError> named, std::optional<OtherError> other)
{
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        // The run's session ends here, on the client's queue (or the caller's thread), never on
        // the run's own network thread, which ending it waits for.
        parts_.reset();
        // Leaves completion_ empty, so a second finish has nothing to call. The call itself is
        // made after the lock is released, so the caller's code does not run while the mutex is
        // held.
        completion = std::exchange(completion_, nullptr);
    }
    if (completion)
        completion(named, std::move(other));
}

}  // namespace quiven
