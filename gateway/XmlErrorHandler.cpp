#include "gateway/XmlErrorHandler.h"

#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMLocator.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdio>

using namespace xercesc;

namespace {

// A request document needs no entities at all; a handful covers any honest use of a DTD and stops a
// "billion laughs" document long before it costs memory.
constexpr XMLSize_t kRequestEntityExpansionLimit = 100;

constexpr std::size_t kMaxDomMessage = 2047;

const char* SeverityText(short severity) {
    switch (severity) {
        case DOMError::DOM_SEVERITY_WARNING:
            return "\tWarning: ";
        case DOMError::DOM_SEVERITY_ERROR:
            return "\tError: ";
        default:
            return "\tCritical error: ";
    }
}

// The last complete UTF-8 character boundary at or before limit.
std::size_t Utf8Boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size())
        return text.size();
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

void SetFlag(DOMConfiguration& config, const XMLCh* name, bool value) {
    config.setParameter(name, value);
}

std::unique_ptr<SecurityManager> RequestSecurityManager() {
    auto manager = std::make_unique<SecurityManager>();
    manager->setEntityExpansionLimit(kRequestEntityExpansionLimit);
    return manager;
}

const XMLCh kRequestSystemId[] = {chLatin_I, chLatin_D, chNull};

// Counts the open elements and stops the scan at the first one past the limit. Parse reports are
// ignored: the DOM parser collects them.
class NestingCounter : public DefaultHandler {
  public:
    struct TooDeep {};

    explicit NestingCounter(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const Attributes&) override {
        if (++depth_ > maxDepth_)
            throw TooDeep();
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override { --depth_; }
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    void fatalError(const SAXParseException&) override {}

  private:
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

}  // namespace

bool XmlErrorHandler::handleError(const DOMError& error) {
    std::string report = SeverityText(error.getSeverity());
    report += XmlToUtf8(error.getMessage());
    report += " ";
    char where[64];
    const DOMLocator* location = error.getLocation();
    std::snprintf(where, sizeof where, " row: %i col: %i\n",
                  location ? static_cast<int>(location->getLineNumber()) : 0,
                  location ? static_cast<int>(location->getColumnNumber()) : 0);
    report += where;
    Append(report);
    ++errorCount_;
    return true;
}

void XmlErrorHandler::AddError(std::string_view message) {
    std::string report = SeverityText(DOMError::DOM_SEVERITY_ERROR);
    report += message;
    report += "\n";
    Append(report);
    ++errorCount_;
}

void XmlErrorHandler::Append(std::string_view piece) {
    if (textCut_)
        return;
    static constexpr std::string_view kCutMark = "\t...\n";
    const std::size_t room = kMaxXmlErrorText - kCutMark.size();
    if (text_.size() + piece.size() <= room) {
        text_ += piece;
        return;
    }
    text_.append(piece.substr(0, Utf8Boundary(piece, room - text_.size())));
    text_ += kCutMark;
    textCut_ = true;
}

XmlChHolder::XmlChHolder(std::string_view utf8)
    : text_(reinterpret_cast<const XMLByte*>(utf8.data()), utf8.size(), "UTF-8") {}

CharHolder::CharHolder(const XMLCh* text) {
    if (text)
        text_ = std::make_unique<TranscodeToStr>(text, "UTF-8");
}

XmlDomParser::XmlDomParser(XmlErrorHandler& errors, XmlSourcePolicy policy) {
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kLs);
    if (!impl)
        throw DOMException(DOMException::NOT_SUPPORTED_ERR);
    parser_ = impl->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                   XMLPlatformUtils::fgMemoryManager);
    DOMConfiguration& config = *parser_->getDomConfig();
    SetFlag(config, XMLUni::fgDOMNamespaces, true);
    SetFlag(config, XMLUni::fgXercesSchema, true);
    SetFlag(config, XMLUni::fgXercesSchemaFullChecking, true);
    // The parameter file is validated always: a file that names no schema is refused, not read unchecked.
    // A request is checked for well-formedness only. It can name no grammar that is loaded, and the
    // element declarations of its own document type declaration are not used either: Xerces compiles
    // a content model into an automaton by recursion over the model's nesting, in a time that can grow
    // exponentially with the model's length, so a short hostile declaration could overflow the stack
    // or hold a session for hours. Its entities are still expanded (within the bound below).
    SetFlag(config, XMLUni::fgDOMValidateIfSchema, false);
    SetFlag(config, XMLUni::fgDOMValidate, policy == XmlSourcePolicy::ParamFile);
    if (policy == XmlSourcePolicy::RequestDocument) {
        // Nothing a request names is fetched: no schema hints, no external DTD subset, and an external
        // entity stays unresolved (an error report) instead of being opened by Xerces.
        SetFlag(config, XMLUni::fgXercesLoadSchema, false);
        SetFlag(config, XMLUni::fgXercesLoadExternalDTD, false);
        SetFlag(config, XMLUni::fgXercesDisableDefaultEntityResolution, true);
        securityManager_ = RequestSecurityManager();
        config.setParameter(XMLUni::fgXercesSecurityManager, securityManager_.get());
    } else {
        // Xerces' own network access has no time limit: a schema server that never answers would hold the
        // parse for ever.
        fetcher_ = std::make_unique<SchemaFetcher>(errors);
        config.setParameter(XMLUni::fgDOMResourceResolver,
                            static_cast<DOMLSResourceResolver*>(fetcher_.get()));
    }
    config.setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&errors));
}

XmlDomParser::~XmlDomParser() {
    if (parser_)
        parser_->release();
}

DOMDocument* XmlDomParser::ParseMemory(std::string_view bytes) {
    // The wrapper adopts the memory source; the source only borrows the bytes.
    Wrapper4InputSource input(new MemBufInputSource(reinterpret_cast<const XMLByte*>(bytes.data()),
                                                    bytes.size(), kRequestSystemId, false),
                              true);
    return parser_->parse(&input);
}

DOMDocument* XmlDomParser::ParseFile(const std::string& path) {
    XmlChHolder uri(path);
    return parser_->parseURI(uri.Get());
}

void XmlDomParser::UseNoNamespaceSchema(const std::string& location) {
    // The parser keeps its own copy of the text.
    XmlChHolder text(location);
    parser_->getDomConfig()->setParameter(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                                          text.Get());
}

bool NestsDeeperThan(std::string_view bytes, std::size_t maxDepth) {
    // The reader only borrows the input, the security manager and the handler: it is declared last,
    // to end first.
    const MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                  kRequestSystemId, false);
    const std::unique_ptr<SecurityManager> securityManager = RequestSecurityManager();
    NestingCounter counter(maxDepth);
    const std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(XMLUni::fgXercesSecurityManager, securityManager.get());
    reader->setContentHandler(&counter);
    reader->setErrorHandler(&counter);
    try {
        reader->parse(input);
    } catch (const NestingCounter::TooDeep&) {
        return true;
    }
    return false;
}

std::string DomExceptionText(const DOMException& e) {
    XMLCh message[kMaxDomMessage + 1] = {0};
    DOMImplementation::loadDOMExceptionMsg(e.code, message, kMaxDomMessage);
    std::string text = XmlToUtf8(message);
    if (text.empty())
        text = XmlToUtf8(e.getMessage());
    return text;
}
