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

// Whether a system id met in a document read from `base` is fetched here (false: a path or a file: URL
// that Xerces reads itself). `address` is then the absolute address, or empty when the id cannot be
// resolved against a network base: such an id is still the server's, and is refused, not handed to Xerces.
bool IsNetworkResource(const std::string& systemId, const std::string& base, std::string& address) {
    const std::string scheme = SchemeOf(systemId);
    if (!scheme.empty()) {
        address = systemId;
        return IsFetchedScheme(scheme);
    }
    if (!IsFetchedScheme(SchemeOf(base))) {
        return false;
    }
    address = ResolveAgainst(base, systemId);
    return true;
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

// Whether the transfer got as far as a connection: it took time to connect, or a request went out.
bool Connected(CURL* handle) {
    curl_off_t connectTime = 0;
    long requestBytes = 0;
    return (curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
            connectTime > 0) ||
           (curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK && requestBytes > 0);
}

// Fetches `address` within `limit`; the document, or false with the reason.
bool Fetch(const std::string& address, milliseconds limit, std::string& document, std::string& reason) {
    InitialiseCurl();
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) {
        reason = "libcurl could not be set up";
        return false;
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
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(limit, kSchemaConnectTimeLimit).count()));
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxFetchedDocumentBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK) {
        document = std::move(download.bytes);
        return true;
    }
    if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        reason = "larger than " + std::to_string(kMaxFetchedDocumentBytes) + " bytes";
    } else if (result == CURLE_OPERATION_TIMEDOUT && !Connected(handle)) {
        reason = "no connection within " + DurationText(std::min(limit, kSchemaConnectTimeLimit));
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        reason = "no answer within " + DurationText(limit);
    } else {
        reason = curl_easy_strerror(result);
    }
    if (detail[0] != '\0') {
        reason += std::string(" (") + detail + ")";
    }
    return false;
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
    std::string address;
    if (systemId == nullptr || !IsNetworkResource(XmlToUtf8(systemId), XmlToUtf8(baseURI), address)) {
        return nullptr;
    }
    if (address.empty()) {
        errors_.AddError("Could not fetch " + XmlToUtf8(systemId) + " from " + XmlToUtf8(baseURI) +
                         ": no valid address");
        return Document(XmlToUtf8(baseURI), std::string());
    }
    std::string document;
    std::string reason = "the " + DurationText(limit_) + " for fetching were used up";
    bool fetched = false;
    if (left_.count() > 0) {
        const auto start = std::chrono::steady_clock::now();
        fetched = Fetch(address, left_, document, reason);
        left_ -= std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
    if (!fetched) {
        errors_.AddError("Could not fetch " + address + ": " + reason);
        document.clear();
    }
    return Document(address, document);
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
