// Fetching what the parameter file names by a network address (its schema, anything that schema includes,
// an external DTD), within a time limit, for the parser that reads nolix.xml.
//
//     XmlErrorHandler errors;
//     SchemaFetcher fetcher(errors);
//     config.setParameter(XMLUni::fgDOMResourceResolver, static_cast<DOMLSResourceResolver*>(&fetcher));
//
// nolix.xml names its schema by a path or by an address (xsdpath "http://host/vkgateway/"). Xerces fetches an
// address through its own network accessor, which has no time limit: a server that accepts and never answers
// held the gateway's start and every -xmlgen run (and the lock the runs take turns on) for ever. The fetcher
// takes over every http, https and ftp address the parse needs (a relative one inside a fetched document is
// resolved against that document's address) and fetches it with libcurl under limits:
//   - all fetches of one parse together take at most SchemaFetchTimeLimit() (kSchemaFetchTimeLimit);
//   - each connection is given at most kSchemaConnectTimeLimit of that;
//   - a document larger than kMaxFetchedDocumentBytes, an HTTP status of 400 or more, and a redirection to
//     anything but http or https are failures.
// Proxies are taken from the environment as libcurl does (http_proxy, no_proxy, ...). Paths and file: URLs
// are left to Xerces, which reads them as before.
//
// A fetch that fails adds one error report to the parse's XmlErrorHandler, "Could not fetch <address>:
// <why>", and hands the parser an empty document in its place: the parse goes on to its end, and the caller
// refuses the file for the reports as for any other (the report naming the address comes first). Nothing is
// thrown. The address comes from the parameter file, which only its owner can write; what the server sends is
// untrusted and is parsed by Xerces as the schema.
//
// A fetcher belongs to one parser and one parse at a time (one thread); separate fetchers may run on
// separate threads. libcurl is set up on first use, once for the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include <xercesc/dom/DOMLSResourceResolver.hpp>

class XmlErrorHandler;

// The time one parse may spend fetching, all its fetches together.
constexpr std::chrono::milliseconds kSchemaFetchTimeLimit{20000};
static_assert(kSchemaFetchTimeLimit < std::chrono::minutes(1), "a save or a start waits well under a minute");
// The time one fetch may take to connect (within what is left of the parse's limit).
constexpr std::chrono::milliseconds kSchemaConnectTimeLimit{10000};
// The largest document taken: the gateway's schema is a few kilobytes.
constexpr std::size_t kMaxFetchedDocumentBytes = 1024 * 1024;

// Environment variable that shortens the fetch limit, in milliseconds, for a test that must not wait the
// whole limit. Read at every use; a value that is not a number from 1 to the limit is ignored, so it can
// never lengthen or lift the limit.
constexpr const char* kSchemaFetchLimitVariable = "NOLIX_SCHEMA_FETCH_LIMIT_MS";

// kSchemaFetchTimeLimit, or the shorter limit that kSchemaFetchLimitVariable names.
std::chrono::milliseconds SchemaFetchTimeLimit();

// A duration as the messages give it: "20 s", or "300 ms" when it is no whole number of seconds.
std::string DurationText(std::chrono::milliseconds duration);

class SchemaFetcher : public xercesc::DOMLSResourceResolver {
  public:
    // Reports failures to `errors`, which must outlive the fetcher. The limit is read here.
    explicit SchemaFetcher(XmlErrorHandler& errors);
    SchemaFetcher(const SchemaFetcher&) = delete;
    SchemaFetcher& operator=(const SchemaFetcher&) = delete;
    ~SchemaFetcher() override = default;

    // Null (Xerces reads it) for a path or a file: URL; otherwise the fetched document, or an empty one
    // after a failure (reported). The parser owns what is returned.
    xercesc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* namespaceUri,
                                         const XMLCh* publicId, const XMLCh* systemId,
                                         const XMLCh* baseURI) override;

  private:
    xercesc::DOMLSInput* Document(const std::string& address, const std::string& bytes);

    XmlErrorHandler& errors_;
    const std::chrono::milliseconds limit_;
    std::chrono::milliseconds left_;
    // The fetched documents: the parser reads them in place, and they end with the fetcher.
    std::deque<std::string> documents_;
};
