#include "gateway/SchemaFetch.h"

#include <curl/curl.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "gateway/XmlErrorHandler.h"

using namespace xercesc;
using std::chrono::milliseconds;

namespace {

// The schemes fetched here; Xerces knows no others besides file.
constexpr const char* kFetchedProtocols = "http,https,ftp";
// A redirection may lead to a web server only.
constexpr const char* kRedirectProtocols = "http,https";
constexpr long kMaxRedirections = 5;

// The scheme of an absolute address, in lower case; empty for a path. One letter is a drive, not a scheme.
std::string SchemeOf(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::string();
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::string();
        }
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool IsFetchedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp";
}

void InitialiseCurl() {
    // Once for the process; libcurl's own set-up is not undone while the program runs.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// `reference` resolved against `base` (both absolute addresses or the reference relative); empty when
// libcurl cannot make an address of them.
std::string ResolveAgainst(const std::string& base, const std::string& reference) {
    InitialiseCurl();
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
        return std::string();
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return std::string();
    }
    return std::unique_ptr<char, CurlTextDeleter>(text).get();
}

// A text from a fetched document as a report may quote it: control bytes become '?', and it is cut to
// kMaxQuotedIdBytes, so a server cannot fill the report or break its lines.
constexpr std::size_t kMaxQuotedIdBytes = 300;
std::string Quoted(const std::string& text) {
    std::size_t length = std::min(text.size(), kMaxQuotedIdBytes);
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;  // not inside a UTF-8 character
    }
    std::string quoted = text.substr(0, length);
    for (char& c : quoted) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return length < text.size() ? quoted + "..." : quoted;
}

struct Download {
    std::string bytes;
    bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* userData) {
    Download& download = *static_cast<Download*>(userData);
    const size_t length = size * count;
    if (download.bytes.size() + length > kMaxFetchedDocumentBytes) {
        download.tooLarge = true;
        return 0;  // anything short of the length given ends the transfer
    }
    download.bytes.append(data, length);
    return length;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// How far a transfer that ran out of time got: the limit that ran out differs between the steps.
enum class Reached {
    Nothing,     // no connection: the connect limit ran out (or the whole one, when less was left)
    Connection,  // connected, but the protocol's own set-up (an FTP server's greeting and login, a TLS
                 // handshake), which libcurl counts as connecting, did not end: as for Nothing
    Request,     // set up and asked: the limit of the whole fetch ran out
};

Reached HowFar(CURL* handle) {
    curl_off_t connectTime = 0;
    curl_off_t pretransferTime = 0;
    long requestBytes = 0;
    if (curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime) == CURLE_OK &&
        pretransferTime > 0) {
        return Reached::Request;
    }
    const bool connected =
        (curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) ||
        (curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK && requestBytes > 0);
    return connected ? Reached::Connection : Reached::Nothing;
}

// The address libcurl ended at: after redirections, the last one.
std::string EffectiveAddress(CURL* handle, const std::string& address) {
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr) {
        return address;
    }
    return effective;
}

// What one fetch brought: the document and the address it came from (the last one after redirections),
// or the reason it failed.
struct FetchResult {
    bool ok = false;
    std::string document;
    std::string address;
    std::string reason;
    // The transfer ran out of the whole time it was given. libcurl may end it a little before that time
    // has passed by this program's clock; what is left then is no time for another fetch.
    bool limitUsedUp = false;
};

// The time one fetch is given: what is left of the time of the whole reading.
struct FetchTime {
    milliseconds left;
    milliseconds whole;
    bool first;  // the reading's first fetch: all of `whole` is left

    milliseconds Connect() const { return std::min(left, kSchemaConnectTimeLimit); }
    // The limit that ran out when `given` did, as a report names it: the connect limit, the reading's limit,
    // or, for a fetch after others, the reading's limit and what was left of it.
    std::string Text(milliseconds given) const {
        if (given < left || first) {
            return DurationText(given);
        }
        return "the " + DurationText(whole) + " for fetching (" + DurationText(left) + " were left)";
    }
};

// Why a transfer that libcurl ended with `result` failed.
std::string FailureReason(CURL* handle, CURLcode result, const Download& download, const FetchTime& time,
                          const std::string& address, const char* detail) {
    std::string reason;
    const std::string effective = EffectiveAddress(handle, address);
    if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        reason = "larger than " + std::to_string(kMaxFetchedDocumentBytes) + " bytes";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        switch (HowFar(handle)) {
            case Reached::Nothing:
                reason = "no connection within " + time.Text(time.Connect());
                break;
            case Reached::Connection:
                reason = "connected, but the server did not answer within " + time.Text(time.Connect());
                break;
            case Reached::Request:
                reason = "no answer within " + time.Text(time.left);
                break;
        }
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL && effective != address) {
        // libcurl refused to follow a redirection (kRedirectProtocols); it names the refused address.
        reason = "redirected to " + Quoted(effective) + ", which is not an http or https address";
    } else {
        reason = curl_easy_strerror(result);
    }
    if (detail[0] != '\0') {
        reason += std::string(" (") + Quoted(detail) + ")";
    }
    return reason;
}

// Fetches `address` within `time.left`.
FetchResult Fetch(const std::string& address, const FetchTime& time) {
    InitialiseCurl();
    FetchResult fetched;
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) {
        fetched.reason = "libcurl could not be set up";
        return fetched;
    }
    Download download;
    char detail[CURL_ERROR_SIZE] = {0};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kFetchedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirections);
    // The reader runs on a thread of the service: libcurl must not time its name look-ups with signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time.left.count()));
    // libcurl counts an FTP server's greeting and a TLS handshake as part of connecting.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(time.Connect().count()));
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxFetchedDocumentBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        fetched.reason = FailureReason(handle, result, download, time, address, detail);
        fetched.limitUsedUp = result == CURLE_OPERATION_TIMEDOUT &&
                              (HowFar(handle) == Reached::Request || time.Connect() == time.left);
        return fetched;
    }
    fetched.ok = true;
    fetched.document = std::move(download.bytes);
    // A relative address inside the document is resolved against where it came from, not where it was asked.
    fetched.address = EffectiveAddress(handle, address);
    return fetched;
}

}  // namespace

milliseconds SchemaFetchTimeLimit() {
    const char* text = std::getenv(kSchemaFetchLimitVariable);
    if (text == nullptr || *text == '\0') {
        return kSchemaFetchTimeLimit;
    }
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < 1 || value > kSchemaFetchTimeLimit.count()) {
        return kSchemaFetchTimeLimit;
    }
    return milliseconds(value);
}

std::string DurationText(milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

SchemaFetcher::SchemaFetcher(XmlErrorHandler& errors)
    : errors_(errors), limit_(SchemaFetchTimeLimit()), left_(limit_) {}

DOMLSInput* SchemaFetcher::resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh* systemId,
                                           const XMLCh* baseURI) {
    if (systemId == nullptr) {
        return nullptr;
    }
    const std::string id = XmlToUtf8(systemId);
    const std::string base = XmlToUtf8(baseURI);
    const std::string scheme = SchemeOf(id);
    if (!IsFetchedScheme(SchemeOf(base))) {
        // Named by a file of this machine (the parameter file, a local schema): the administrator's own.
        // Paths and file: URLs are Xerces' to read.
        return IsFetchedScheme(scheme) ? FetchDocument(id) : nullptr;
    }
    // Named by a document from the network (every one is named by its address, see Document): only a
    // network address is fetched. Whatever Xerces would read itself is refused, or the server could have
    // this machine open any file (a fifo, a device that never ends) with no time limit.
    if (!scheme.empty() && !IsFetchedScheme(scheme)) {
        // Xerces would open a file: URL itself, and take any other id with a scheme for a path of this
        // machine or for an address it fetches without a time limit.
        errors_.AddError("Could not fetch " + Quoted(id) + ": a document from the network (" + Quoted(base) +
                         (scheme == "file" ? ") may not name a local file"
                                           : ") may name only http, https and ftp addresses"));
        return Document(base, std::string());
    }
    const std::string address = scheme.empty() ? ResolveAgainst(base, id) : id;
    if (!IsFetchedScheme(SchemeOf(address))) {
        errors_.AddError("Could not fetch " + Quoted(id) + " from " + Quoted(base) + ": no valid address");
        return Document(base, std::string());
    }
    return FetchDocument(address);
}

DOMLSInput* SchemaFetcher::FetchDocument(const std::string& address) {
    if (left_.count() <= 0) {
        errors_.AddError("Could not fetch " + Quoted(address) + ": the " + DurationText(limit_) +
                         " for fetching were used up");
        return Document(address, std::string());
    }
    const auto start = std::chrono::steady_clock::now();
    FetchResult fetched = Fetch(address, FetchTime{left_, limit_, !fetchedBefore_});
    fetchedBefore_ = true;
    left_ = fetched.limitUsedUp
                ? milliseconds(0)
                : left_ - std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (!fetched.ok) {
        errors_.AddError("Could not fetch " + Quoted(address) + ": " + fetched.reason);
        return Document(address, std::string());
    }
    return Document(fetched.address, fetched.document);
}

DOMLSInput* SchemaFetcher::Document(const std::string& address, const std::string& bytes) {
    documents_.push_back(bytes);
    const std::string& kept = documents_.back();
    // Named by its address: a relative id inside it is resolved against that, and reports name it.
    const XmlChHolder name(address);
    return new Wrapper4InputSource(
        new MemBufInputSource(reinterpret_cast<const XMLByte*>(kept.data()), kept.size(), name.Get(), false),
        true);
}
