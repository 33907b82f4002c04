// The parameter file's text in iso-8859-2 from its DOM document (ParamSerialize.h).
#include "gateway/ParamSerialize.h"

#include <iconv.h>
#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "gateway/ParamDocument.h"
#include "gateway/Utf8Decode.h"
#include "gateway/XmlErrorHandler.h"
#include "platform/SysError.h"
#include "protocol/NolixExcept.h"

using namespace xercesc;

namespace param_writer {

namespace {

// The pretty printer adds its own line breaks; the ones it wrote last time come back from the parser
// as text between the elements and would pile up with every run.
void RemoveWhitespaceText(DOMNode& node) {
    DOMNode* child = node.getFirstChild();
    while (child != nullptr) {
        DOMNode* next = child->getNextSibling();
        if (child->getNodeType() == DOMNode::TEXT_NODE &&
            XMLChar1_0::isAllSpaces(child->getNodeValue(), XMLString::stringLen(child->getNodeValue()))) {
            node.removeChild(child)->release();
        } else {
            RemoveWhitespaceText(*child);
        }
        child = next;
    }
}

class Transcoder {
  public:
    Transcoder(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw NolixExcept(
                ErrXmlParse, VEK_LOCATION,
                StrVector(std::string("no conversion to ") + to + ": " + platform::SystemErrorText(errno)));
        }
    }
    ~Transcoder() { iconv_close(handle_); }
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;
    iconv_t Get() const { return handle_; }

  private:
    iconv_t handle_;
};

// The UTF-8 document text in iso-8859-2; a character that iso-8859-2 lacks becomes a character
// reference. Names are the schema's ASCII names, so such characters stand only in values, text and
// comments, where a reference is what XML has for them.
std::string Utf8DocumentToLatin2(std::string utf8) {
    // The declaration names the encoding the text is in.
    const std::string written = "encoding=\"UTF-8\"";
    const size_t declared = utf8.find(written);
    if (utf8.compare(0, 5, "<?xml") != 0 || declared == std::string::npos || declared > utf8.find("?>")) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector("the document has no UTF-8 declaration"));
    }
    utf8.replace(declared, written.size(), "encoding=\"iso-8859-2\"");

    const Transcoder latin2("ISO-8859-2", "UTF-8");
    std::string out;
    char* in = utf8.data();
    size_t inLeft = utf8.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* next = buffer;
        size_t room = sizeof buffer;
        const size_t result = iconv(latin2.Get(), &in, &inLeft, &next, &room);
        out.append(buffer, static_cast<size_t>(next - buffer));
        if (result != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        size_t at = static_cast<size_t>(in - utf8.data());
        const int32_t character = errno == EILSEQ ? NextCodePoint(utf8, at) : -1;
        if (character < 0) {
            throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector("the document is not UTF-8"));
        }
        char reference[16];
        snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(character));
        out += reference;
        inLeft -= at - static_cast<size_t>(in - utf8.data());
        in = utf8.data() + at;
    }
    return out;
}

}  // namespace

// The document as the file's text. Written as UTF-8 and turned into iso-8859-2 here: Xerces' own
// iso-8859-2 output loses the first half of a character beyond U+FFFF.
std::string SerializeDocument(DOMDocument& document) {
    RemoveWhitespaceText(document);
    DOMImplementationLS* ls = static_cast<DOMImplementationLS*>(Implementation("LS"));
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
        ls->createLSSerializer(), [](DOMLSSerializer* s) { s->release(); });
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(ls->createLSOutput(),
                                                                [](DOMLSOutput* o) { o->release(); });
    MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(XmlChHolder("UTF-8").Get());
    if (!serializer->write(&document, output.get())) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector("the document cannot be written"));
    }
    return Utf8DocumentToLatin2(
        std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen()));
}

}  // namespace param_writer
