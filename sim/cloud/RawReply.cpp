/*
 * Turns a Reply into the exact bytes to write to a socket, without help from an HTTP library. The
 * reason phrase comes from a fixed table, and the connection header is always "close".
 */
#include "sim/cloud/RawReply.h"

#include "platform/oslog/Immortal.h"

#include <map>

namespace sim::cloud {

const char* reasonPhrase(int status)
{
    static const platform::oslog::Immortal<std::map<int, const char*>> phrases(std::map<int, const char*>{
        {200, "OK"}, {201, "Created"}, {302, "Found"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {403, "Forbidden"}, {404, "Not Found"}, {413, "Payload Too Large"}, {422, "Unprocessable Entity"},
        {426, "Upgrade Required"}, {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}});
    auto it = phrases->find(status);
    // A status outside the table still gets a phrase, so the status line keeps its three parts.
    return it == phrases->end() ? "Status" : it->second;
}

QByteArray closingResponse(const Reply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + QByteArray::fromStdString(reply.contentType) + "\r\n";
    // Counted in bytes of the body: the 14 bytes of {"detail":"x"} give 14, and an empty body
    // gives 0.
    out += "Content-Length: " + QByteArray::number(qsizetype(reply.body.size())) + "\r\n";
    for (const auto& [k, v] : reply.headers)
        out += QByteArray::fromStdString(k) + ": " + QByteArray::fromStdString(v) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += QByteArray::fromStdString(reply.body);
    return out;
}

}  // namespace sim::cloud
