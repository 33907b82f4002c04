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
// takes over every http, https and ftp address the parse needs and fetches it with libcurl under limits:
//   - all fetches of one parse together take at most SchemaFetchTimeLimit() (kSchemaFetchTimeLimit); a fetch
//     asked for once that time is used up fails at once;
//   - each connection is given at most kSchemaConnectTimeLimit of that, an FTP server's greeting and login
//     and a TLS handshake included (libcurl counts them as connecting);
//   - a report of a time-out names the limit that ran out: the connect limit, the whole limit, or for a
//     fetch after others the whole limit and what was left of it;
//   - a document larger than kMaxFetchedDocumentBytes (announced or not), an HTTP status of 400 or more, and
//   a
//     redirection to anything but http or https are failures.
// A fetched document is named by the address it finally came from (after redirections): a relative id inside
// it is resolved against that address and fetched the same way.
// Proxies are taken from the environment as libcurl does (http_proxy, no_proxy, ...).
//
// Where an id is read depends on what names it (Xerces hands the resolver every id as written, with the
// address or path of the document naming it as the base: xs:include, xs:import, xs:redefine, an external DTD
// subset, an external general or parameter entity):
//   - named by a file of this machine (nolix.xml, a local schema): the administrator's own; a path or a file:
//     URL is left to Xerces, which reads it as before;
//   - named by a document from the network: only network addresses are taken. A file: URL, or any other id
//     with a scheme that is not http, https or ftp, is refused, never handed to Xerces: the server would
//     otherwise have this machine open a file of its choosing (a fifo or a device that blocks without any
//     time limit, or a private file whose text the reports could show). A relative id (a path too) is an
//     address on the document's own server.
//
// A fetch that fails, or an id that is refused, adds one error report to the parse's XmlErrorHandler, "Could
// not fetch <address>: <why>" (a refused id: "Could not fetch <id>: a document from the network (<its
// address>) may not name a local file"), and hands the parser an empty document in its place: the parse goes
// on to its end, and the caller refuses the file for the reports as for any other (the report naming the
// address comes first). Nothing is thrown. The address of the schema comes from the parameter file, which
// only its owner can write; what the server sends, and every id inside it, is untrusted: ids are quoted in
// reports with control bytes replaced and cut, and the documents are parsed by Xerces as the schema.
//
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

    // Null (Xerces reads it) for a path or a file: URL named by a local document; otherwise the fetched
    // document, or an empty one after a failure or a refusal (reported). The parser owns what is returned.
    xercesc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* namespaceUri,
                                         const XMLCh* publicId, const XMLCh* systemId,
                                         const XMLCh* baseURI) override;

  private:
    // Fetches `address` within what is left of the limit; the document, or an empty one (reported).
    xercesc::DOMLSInput* FetchDocument(const std::string& address);
    // `bytes` as a document named `address`.
    xercesc::DOMLSInput* Document(const std::string& address, const std::string& bytes);

    XmlErrorHandler& errors_;
    const std::chrono::milliseconds limit_;
    std::chrono::milliseconds left_;
    bool fetchedBefore_ = false;
    // The fetched documents: the parser reads them in place, and they end with the fetcher.
    std::deque<std::string> documents_;
};
