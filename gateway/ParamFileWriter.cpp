#include "gateway/ParamFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "gateway/Log.h"
#include "gateway/ParamFile.h"
#include "gateway/SchemaFetch.h"
#include "gateway/ServiceSettings.h"
#include "gateway/XmlErrorHandler.h"
#include "platform/SysError.h"
#include "protocol/NolixExcept.h"
#include "protocol/RequestBounds.h"
#include "utils/VekPath.h"

using namespace xercesc;

namespace {

constexpr const char* kServiceName = "nolix";
constexpr const char* kSchemaFileName = "vkgateway.xsd";
constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// ---- The pairs

enum Param {
    kXpath,
    kPort,
    kTime,
    kLog,
    kSmHost,
    kSmPort,
    kSmMxl,
    kSaUsr,
    kSaPsw,
    kSaType,
    kGsm,
    kPin,
    kGsmTm,
    kParamCount
};

struct ParamName {
    const char* prefix;
    const char* defaultValue;
};

// In the order in which an argument is tested against them.
constexpr std::array<ParamName, kParamCount> kParams = {{
    {"xpath:", ""},  // the program directory (ParamValues)
    {"port:", "39422"},
    {"time:", "5000"},
    {"log:", "0"},
    {"smhost:", ""},
    {"smport:", "25"},
    {"smmxl:", ""},
    {"sausr:", ""},
    {"sapsw:", ""},
    {"satype:", ""},
    {"gsm:", ""},
    {"pin:", ""},
    {"gsmtm:", ""},
}};

constexpr const char* kDelete = "--";

struct ParamValues {
    std::array<std::string, kParamCount> value;
    std::array<bool, kParamCount> given{};

    ParamValues() {
        for (size_t i = 0; i < kParamCount; ++i) {
            value[i] = kParams[i].defaultValue;
        }
        // The schema ships beside the program.
        value[kXpath] = GlobalServerSettings().baseDirectory;
    }
    const std::string& operator[](Param p) const { return value[p]; }
    bool Given(Param p) const { return given[p]; }
};

// A folder gets a '/' at its end; so does a URL.
std::string SchemaFolder(std::string value) {
    if (value.back() != '/') {
        value += '/';
    }
    return value;
}

bool IsDecimalInRange(const std::string& text, unsigned long long low, unsigned long long high) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Decodes the UTF-8 character at `at` and moves past it; false for a malformed or overlong sequence,
// a surrogate or a value beyond U+10FFFF.
bool DecodeUtf8(const std::string& text, size_t& at, char32_t& character) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    if (lead < 0x80) {
        character = lead;
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        character = lead & 0x1Fu;
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        character = lead & 0x0Fu;
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        character = lead & 0x07u;
        length = 4;
    } else {
        return false;
    }
    if (text.size() - at < length) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return false;
        }
        character = (character << 6) | (byte(at + i) & 0x3Fu);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < kSmallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return false;
    }
    at += length;
    return true;
}

// A character that an XML 1.0 document can hold, as itself or as a character reference.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(const std::string& utf8) {
    char32_t character = 0;
    for (size_t at = 0; at < utf8.size();) {
        if (!DecodeUtf8(utf8, at, character) || !IsXmlChar(character)) {
            return false;
        }
    }
    return true;
}

// Whether the next service start can use the value. "--" is taken where it has a meaning: it deletes
// time, log and gsmtm, and a stored "--" port reads as "no port" (the reader falls back to the default),
// which is what the configuration program sends for an emptied field.
bool IsUsableValue(Param param, const std::string& value) {
    if (!IsXmlText(value)) {
        return false;
    }
    switch (param) {
        case kPort:
        case kSmPort:
            return value == kDelete || IsDecimalInRange(value, 1, 65535);
        case kTime:
            return value == kDelete || IsDecimalInRange(value, 500, 30000);
        case kLog:
            return value == kDelete || IsDecimalInRange(value, 0, 2147483647);
        case kGsmTm:
            return value == kDelete || IsDecimalInRange(value, 0, request_bounds::kMaxSmsSendTimeoutSeconds);
        case kPin:
            // The stored form keeps exactly four digits; anything else would come back as another PIN.
            return value == kDelete || (value.size() == 4 && IsDecimalInRange(value, 0, 9999));
        default:
            return true;
    }
}

// Fills the values from argv[2..]; the index of the first bad argument, or 0 when all are good.
int ReadPairs(int argc, char** argv, ParamValues& values) {
    for (int index = 2; index < argc; ++index) {
        const std::string argument = argv[index];
        bool matched = false;
        for (size_t p = 0; p < kParamCount && !matched; ++p) {
            const std::string prefix = kParams[p].prefix;
            if (argument.size() > prefix.size() && argument.compare(0, prefix.size(), prefix) == 0) {
                std::string value = argument.substr(prefix.size());
                if (!IsUsableValue(static_cast<Param>(p), value)) {
                    return index;
                }
                values.value[p] = p == kXpath ? SchemaFolder(value) : value;
                values.given[p] = true;
                matched = true;
            }
        }
        if (!matched) {
            return index;
        }
    }
    return 0;
}

// ---- Xerces helpers

class XercesSession {
  public:
    XercesSession() { XMLPlatformUtils::Initialize(); }
    ~XercesSession() {
        try {
            XMLPlatformUtils::Terminate();
        } catch (...) {
        }
    }
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

// Releases a document this code created.
struct DocumentReleaser {
    void operator()(DOMDocument* document) const {
        if (document != nullptr) {
            document->release();
        }
    }
};
using OwnedDocument = std::unique_ptr<DOMDocument, DocumentReleaser>;

DOMImplementation* Implementation(const char* features) {
    DOMImplementation* implementation =
        DOMImplementationRegistry::getDOMImplementation(XmlChHolder(features).Get());
    if (implementation == nullptr) {
        throw DOMException(DOMException::NOT_SUPPORTED_ERR);
    }
    return implementation;
}

DOMElement* FirstElement(DOMElement& parent, const char* name) {
    DOMNodeList* found = parent.getElementsByTagName(XmlChHolder(name).Get());
    return found->getLength() > 0 ? static_cast<DOMElement*>(found->item(0)) : nullptr;
}

std::string AttributeOf(const DOMElement& element, const char* name) {
    return XmlToUtf8(element.getAttribute(XmlChHolder(name).Get()));
}

void SetAttribute(DOMElement& element, const char* name, const std::string& value) {
    element.setAttribute(XmlChHolder(name).Get(), XmlChHolder(value).Get());
}

void RemoveAttribute(DOMElement& element, const char* name) {
    element.removeAttribute(XmlChHolder(name).Get());
}

void RemoveElement(DOMElement& element) {
    element.getParentNode()->removeChild(&element)->release();
}

DOMElement* CreateElement(DOMDocument& document, const char* name) {
    return document.createElement(XmlChHolder(name).Get());
}

void SetSchemaLocation(DOMElement& root, const std::string& xsdPath) {
    root.setAttributeNS(XmlChHolder(kSchemaInstanceNamespace).Get(),
                        XmlChHolder("xsi:noNamespaceSchemaLocation").Get(),
                        XmlChHolder(xsdPath + kSchemaFileName).Get());
}

// ---- The document steps; each appends its progress lines.

class ParamDocumentEditor {
  public:
    ParamDocumentEditor(DOMDocument& document, const ParamValues& values, std::string& progress)
        : document_(document), root_(*document.getDocumentElement()), values_(values), progress_(progress) {}

    void UpdateServer() {
        DOMElement* server = FirstElement(root_, "server");
        if (server == nullptr) {
            // A file without a server element: the reader needs one, so it gets one, first as always.
            server = CreateElement(document_, "server");
            root_.insertBefore(server, root_.getFirstChild());
        }
        DOMElement& element = *server;
        if (AttributeOf(element, "port").empty() || values_[kPort] != kParams[kPort].defaultValue) {
            SetAttribute(element, "port", values_[kPort]);
            Progress("\tset port: " + values_[kPort] + "\n");
        }
        SetOrDelete(element, "timeout", kTime, "timeout");
        if (AttributeOf(element, "server").empty()) {
            SetAttribute(element, "server", "");
            Progress("\tset server: ''\n");
        }
        if (AttributeOf(element, "xsdpath").empty() || values_.Given(kXpath)) {
            SetAttribute(element, "xsdpath", values_[kXpath]);
            SetSchemaLocation(root_, values_[kXpath]);
            Progress("\tset xsdpath: " + values_[kXpath] + "\n");
        }
        SetOrDelete(element, "loglevel", kLog, "loglevel");
    }

    void UpdateMail() {
        if (values_[kSmHost].empty() || values_[kSmPort].empty()) {
            return;
        }
        DOMElement* mail = FirstElement(root_, "mail");
        if (mail == nullptr) {
            mail = CreateElement(document_, "mail");
            DOMElement* gsm = FirstElement(root_, "gsm");
            if (gsm != nullptr && gsm->getParentNode() == &root_) {
                root_.insertBefore(mail, gsm);
            } else {
                root_.appendChild(mail);
            }
        }
        if (values_[kSmHost] == kDelete) {
            RemoveElement(*mail);
            Progress("\tremove mail node\n");
            return;
        }
        SetAttribute(*mail, "host", values_[kSmHost]);
        Progress("\tset smtp host: " + values_[kSmHost] + "\n");
        if (AttributeOf(*mail, "port").empty() || values_[kSmPort] != kParams[kSmPort].defaultValue) {
            SetAttribute(*mail, "port", values_[kSmPort]);
            Progress("\tset smtp port: " + values_[kSmPort] + "\n");
        }
        if (values_.Given(kSmMxl)) {
            SetAttribute(*mail, "mx_lookup", values_[kSmMxl]);
            Progress("\tset mx_lookup: " + values_[kSmMxl] + "\n");
        }
    }

    void UpdateAuth() {
        DOMElement* mail = FirstElement(root_, "mail");
        if (mail == nullptr || values_[kSaUsr].empty() || values_[kSaType].empty()) {
            return;
        }
        DOMElement* auth = FirstElement(*mail, "auth");
        if (auth == nullptr) {
            auth = CreateElement(document_, "auth");
            mail->appendChild(auth);
        }
        if (values_[kSaUsr] == kDelete || values_[kSaType] == kDelete) {
            RemoveElement(*auth);
            Progress("\tremove auth node\n");
            return;
        }
        SetAttribute(*auth, "user", values_[kSaUsr]);
        Progress("\tset smtp user: " + values_[kSaUsr] + "\n");
        if (values_.Given(kSaPsw)) {
            // The password itself never goes to the log.
            if (values_[kSaPsw] == kDelete) {
                RemoveAttribute(*auth, "psw");
                Progress("\tdel smtp password\n");
            } else {
                SetAttribute(*auth, "psw", values_[kSaPsw]);
                Progress("\tset smtp password\n");
            }
        }
        SetAttribute(*auth, "type", values_[kSaType]);
        Progress("\tset smtp auth type: " + values_[kSaType] + "\n");
    }

    void UpdateGsm() {
        if (!values_.Given(kGsm) && !values_.Given(kPin) && !values_.Given(kGsmTm)) {
            return;
        }
        DOMElement* gsm = FirstElement(root_, "gsm");
        if (gsm == nullptr) {
            gsm = CreateElement(document_, "gsm");
            root_.appendChild(gsm);
        }
        if (values_[kGsm] == kDelete) {
            RemoveElement(*gsm);
            Progress("\tremove gsm node\n");
            return;
        }
        if (values_.Given(kGsm)) {
            SetAttribute(*gsm, "name", values_[kGsm]);
            Progress("\tset gsm name: " + values_[kGsm] + "\n");
        }
        if (values_.Given(kGsmTm)) {
            if (values_[kGsmTm] == kDelete) {
                RemoveAttribute(*gsm, "sms-send-timeout");
                Progress("\tdel sms send timeout\n");
            } else {
                SetAttribute(*gsm, "sms-send-timeout", values_[kGsmTm]);
                Progress("\tset sms send timeout: " + values_[kGsmTm] + "\n");
            }
        }
        if (values_.Given(kPin)) {
            // Neither the PIN nor its stored form goes to the log.
            if (values_[kPin] == kDelete) {
                RemoveAttribute(*gsm, "pin");
                Progress("\tdel gsm pin code\n");
            } else {
                SetAttribute(*gsm, "pin", ScramblePin(values_[kPin]));
                Progress("\tset gsm pin code\n");
            }
        }
    }

  private:
    // An attribute with a default that "--" deletes: a value equal to the default never replaces
    // a different value the file already holds.
    void SetOrDelete(DOMElement& element, const char* attribute, Param param, const char* label) {
        if (!AttributeOf(element, attribute).empty() && values_[param] == kParams[param].defaultValue) {
            return;
        }
        if (values_[param] == kDelete) {
            RemoveAttribute(element, attribute);
            Progress(std::string("\tdel ") + label + "\n");
        } else {
            SetAttribute(element, attribute, values_[param]);
            Progress(std::string("\tset ") + label + ": " + values_[param] + "\n");
        }
    }

    void Progress(const std::string& line) { progress_ += line; }

    DOMDocument& document_;
    DOMElement& root_;
    const ParamValues& values_;
    std::string& progress_;
};

OwnedDocument CreateParamDocument(const ParamValues& values) {
    DOMImplementation* core = Implementation("Core");
    OwnedDocument document(core->createDocument(nullptr, XmlChHolder("vkgateway").Get(), nullptr));
    DOMElement& root = *document->getDocumentElement();
    root.setAttributeNS(XmlChHolder(kXmlnsNamespace).Get(), XmlChHolder("xmlns:xsi").Get(),
                        XmlChHolder(kSchemaInstanceNamespace).Get());
    SetSchemaLocation(root, values[kXpath]);
    root.appendChild(CreateElement(*document, "server"));
    return document;
}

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
        char32_t character = 0;
        if (errno != EILSEQ || !DecodeUtf8(utf8, at, character)) {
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

// The temporary files are "nolix.xml." and six characters of mkostemp's. A writer holds an flock on
// its own from creation to rename, so one that can be locked was left by a run that died mid-write.
constexpr const char* kTemporarySuffix = ".XXXXXX";
// A writer whose new temporary file was taken by others' clean-up this often in a row gives up.
constexpr int kTemporaryFileTries = 100;

bool IsTemporaryName(const std::string& name, const std::string& paramFileName) {
    const size_t stem = paramFileName.size() + 1;
    return name.size() == stem + 6 && name.compare(0, stem, paramFileName + ".") == 0 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", stem) ==
               std::string::npos;
}

// Whether `path` still names the open file: another run's clean-up may have removed the name (or a
// rename moved it) between our open and our lock.
bool StillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Removes the temporary files that killed runs left beside nolix.xml (they may hold the SMTP password);
// those of a run still writing are locked and stay.
void RemoveStaleTemporaryFiles(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, kParamFileName)) {
            continue;
        }
        const std::string path = directory + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(fd, path)) {
            unlink(path.c_str());
        }
        close(fd);
    }
    closedir(listing);
}

[[noreturn]] void ThrowWriteFailure(const std::string& path, int error) {
    throw NolixExcept(
        ErrXmlParse, VEK_LOCATION,
        StrVector("Could not write file: " + path + " (" + platform::SystemErrorText(error) + ")"));
}

// ---- What a signal that ends the writer leaves behind

// SIGTERM, SIGINT and SIGHUP end a writer at any point (the window that started it closed, Ctrl+C, the
// terminal gone), also while it reads its new file back, which can wait for a schema server. The temporary
// file then holds the new settings, the SMTP password among them, until some later run cleans up. A handler
// removes it and ends the process by the same signal with its default action, so that whoever started the
// writer still sees how it ended. A handler may only do what is safe in one: it unlinks a name stored
// before, while the signals were blocked, and raises the signal again.
constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

// The name the handler removes, valid while removalArmed is set; written only while the signals are
// blocked, and cleared again as soon as the file is renamed or removed.
char removalPath[PATH_MAX];
volatile sig_atomic_t removalArmed = 0;

void RemoveTemporaryFileAndEnd(int signalNumber) {
    if (removalArmed) {
        unlink(removalPath);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    // Blocked while the handler runs: delivered, with its default action, once the handler returns.
    raise(signalNumber);
}

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kEndingSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

// The ending signals held back while it lives: a file is not created, renamed or removed without the
// handler's name being set or cleared with it.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked() {
        const sigset_t set = EndingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

// Installs the handler for the ending signals while it lives; a signal that the writer was started with
// ignored stays ignored (it cannot end the run). The former actions come back at its end.
class RemovalOnEndingSignals {
  public:
    RemovalOnEndingSignals() {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFileAndEnd;
        action.sa_mask = EndingSignalSet();  // one removal at a time
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            installed_[i] = sigaction(kEndingSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN &&
                            sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~RemovalOnEndingSignals() {
        Disarm();
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            if (installed_[i]) {
                sigaction(kEndingSignals[i], &previous_[i], nullptr);
            }
        }
    }
    RemovalOnEndingSignals(const RemovalOnEndingSignals&) = delete;
    RemovalOnEndingSignals& operator=(const RemovalOnEndingSignals&) = delete;

    // Call with the signals blocked.
    void Arm(const std::string& path) {
        if (path.size() < sizeof removalPath) {
            path.copy(removalPath, path.size());
            removalPath[path.size()] = '\0';
            removalArmed = 1;
        }
    }
    void Disarm() { removalArmed = 0; }

  private:
    std::array<struct sigaction, kEndingSignals.size()> previous_{};
    std::array<bool, kEndingSignals.size()> installed_{};
};

// A new temporary file beside the parameter file, locked from before anyone else can take it for a dead
// run's until it has been renamed into place or removed. Removed when it ends without the rename, and
// when one of the ending signals ends the process.
class TemporaryParamFile {
  public:
    explicit TemporaryParamFile(const std::string& path) {
        // Another run's clean-up can open the new file between mkostemp and flock, find it unlocked, and
        // remove it; the file that lost its name is given up and another made.
        for (int tries = 0; tries < kTemporaryFileTries; ++tries) {
            path_ = path + kTemporarySuffix;
            {
                const EndingSignalsBlocked blocked;
                fd_ = mkostemp(path_.data(), O_CLOEXEC);
                if (fd_ >= 0) {
                    removal_.Arm(path_);
                }
            }
            if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
                const int error = errno;
                Discard();
                ThrowWriteFailure(path, error);
            }
            if (StillNamed(fd_, path_)) {
                return;
            }
            removal_.Disarm();
            close(fd_);
            fd_ = -1;
        }
        ThrowWriteFailure(path, EAGAIN);
    }
    ~TemporaryParamFile() { Discard(); }
    TemporaryParamFile(const TemporaryParamFile&) = delete;
    TemporaryParamFile& operator=(const TemporaryParamFile&) = delete;

    const std::string& Path() const { return path_; }

    // Writes the bytes owner-only and durably; false with errno.
    bool Write(const std::string& bytes) {
        for (size_t written = 0; written < bytes.size();) {
            const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            written += static_cast<size_t>(n);
        }
        return fchmod(fd_, S_IRUSR | S_IWUSR) == 0 && fsync(fd_) == 0;
    }

    // Renamed while still open and locked: closing first would free the lock, and another run's
    // clean-up could take the finished file for a dead writer's and remove it before the rename.
    bool RenameTo(const std::string& path) {
        const EndingSignalsBlocked blocked;
        if (rename(path_.c_str(), path.c_str()) != 0) {
            return false;
        }
        removal_.Disarm();
        path_.clear();
        return true;
    }

  private:
    void Discard() {
        if (fd_ >= 0) {
            if (!path_.empty()) {
                const EndingSignalsBlocked blocked;
                unlink(path_.c_str());
                removal_.Disarm();
            }
            close(fd_);  // the data was synced before any rename: a close error says nothing more
            fd_ = -1;
        }
    }

    // First: its handlers are in place before the file exists and stay until it is gone.
    RemovalOnEndingSignals removal_;
    std::string path_;
    int fd_ = -1;
};

// The lock that writers take in turn, "nolix.xml.lock" beside the parameter file. It is held from before
// the existing file is read until the new one has been renamed into place, so a writer that starts while
// another one writes reads that one's result, and no change is lost to a rename made from an older file.
// The file itself stays empty and is left in place; a lock file whose name was removed while a writer
// waited for it locks nothing, so the writer takes the one the name now gives. A writer waits at most
// ParamFileLockWait() in all: a lock held longer than any run holds it (a writer stopped with SIGSTOP, a
// process that took the lock and never lets go) ends the run with the lock file's name.
constexpr const char* kLockSuffix = ".lock";
// flock has no time limit of its own, and a timer signal to cut a blocking one short would be the whole
// process's: the lock is tried, and tried again after a pause that grows to this.
constexpr std::chrono::milliseconds kLockRetryPause{10};

class ParamFileLock {
  public:
    explicit ParamFileLock(const std::string& paramFilePath) : path_(paramFilePath + kLockSuffix) {
        const auto deadline = std::chrono::steady_clock::now() + ParamFileLockWait();
        for (int tries = 0; tries < kTemporaryFileTries; ++tries) {
            // Readable by all and opened for reading only: an flock needs no more, so a lock file made
            // by one user (root, say) does not keep another who may write nolix.xml from saving.
            fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                       S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
            if (fd_ < 0) {
                const int error = errno;
                ThrowWriteFailure(paramFilePath, error);
            }
            if (!LockBefore(fd_, deadline)) {
                const int error = errno;
                Release();
                if (error == EWOULDBLOCK) {
                    ThrowLockHeld(paramFilePath);
                }
                ThrowWriteFailure(paramFilePath, error);
            }
            if (StillNamed(fd_, path_)) {
                return;
            }
            Release();
        }
        ThrowWriteFailure(paramFilePath, EAGAIN);
    }
    ~ParamFileLock() { Release(); }
    ParamFileLock(const ParamFileLock&) = delete;
    ParamFileLock& operator=(const ParamFileLock&) = delete;

  private:
    // True once locked; false with errno, EWOULDBLOCK when the lock was still held at the deadline.
    static bool LockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
        std::chrono::milliseconds pause{1};
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                errno = EWOULDBLOCK;
                return false;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, kLockRetryPause);
        }
    }
    [[noreturn]] void ThrowLockHeld(const std::string& paramFilePath) const {
        const std::string reason =
            "The lock file " + path_ + " was held by another process for longer than " +
            DurationText(ParamFileLockWait()) + "; nothing was written to " + paramFilePath;
        LogWrite(kLogError, reason + "\n");
        throw NolixExcept(ErrTimeout, VEK_LOCATION, StrVector(reason));
    }
    void Release() {
        if (fd_ >= 0) {
            close(fd_);  // ends the lock
            fd_ = -1;
        }
    }

    std::string path_;
    int fd_ = -1;
};

// The first report of an error text ("\tError: ... row: 3 col: 9\n"), without its tab and line break.
std::string FirstReport(const std::string& reports) {
    const size_t start = reports.find_first_not_of('\t');
    if (start == std::string::npos) {
        return std::string();
    }
    return reports.substr(start, reports.find('\n', start) - start);
}

// Writes the bytes to a temporary file beside `path`, reads it back as the service will, and renames
// it over `path`, so a reader sees the old file or the whole new one, and never a file it refuses.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    TemporaryParamFile temporary(path);
    if (!temporary.Write(bytes)) {
        ThrowWriteFailure(path, errno);
    }
    const std::string problems = ParamFileProblems(temporary.Path());
    if (!problems.empty()) {
        const std::string reason = "The new file does not read back; nothing was written to " + path;
        LogWrite(kLogError, reason + ":\n" + problems);
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(reason + ": " + FirstReport(problems)));
    }
    if (!temporary.RenameTo(path)) {
        ThrowWriteFailure(path, errno);
    }
}

void PrintText(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

// One line on standard output: the text with its inner line breaks turned into blanks (an exception's
// text puts its arguments on a line of their own) and one line break at its end.
void PrintLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (size_t at; (at = text.find('\n')) != std::string::npos;) {
        const bool blankFollows = at + 1 < text.size() && text[at + 1] == ' ';
        text.replace(at, blankFollows ? 2 : 1, " ");
    }
    PrintText(text + "\n");
}

// An existing file the writer does not touch: the reports go to the log, the first of them to the
// caller, whose window has room for one line.
void RefuseExistingFile(const std::string& path, const std::string& reports) {
    const std::string reason = GtwErrorText(ErrXmlParse);
    LogWrite(kLogError, reason + "\n" + reports);
    PrintLine(reason + " " + path + " was left unchanged: " + FirstReport(reports));
}

// Steps on the document; true when the file was written with the progress text, false when it was left
// as it was (the reason is logged and printed).
bool UpdateParamFile(const ParamValues& values, const std::string& path, std::string& progress) {
    XmlErrorHandler errors;
    std::unique_ptr<XmlDomParser> parser;
    OwnedDocument created;
    DOMDocument* document = nullptr;
    if (PathExists(path, false)) {
        progress = "Updating base parameter file\n";
        parser = std::make_unique<XmlDomParser>(errors, XmlSourcePolicy::ParamFile);
        if (values.Given(kXpath)) {
            // Checked against the new location: a file whose stored location has become unreachable
            // would otherwise be refused by every later run, and nothing could repair it.
            parser->UseNoNamespaceSchema(values[kXpath] + kSchemaFileName);
        }
        document = parser->ParseFile(path);
        if (errors.ErrorCount() > 0 || document == nullptr) {
            RefuseExistingFile(path, errors.Text());
            return false;
        }
        DOMElement* root = document->getDocumentElement();
        if (root == nullptr || XmlToUtf8(root->getTagName()) != "vkgateway") {
            RefuseExistingFile(path, "\tBad param file - invalid root node found!\n");
            return false;
        }
    } else {
        progress = "Creating base parameter file\n";
        created = CreateParamDocument(values);
        document = created.get();
    }
    ParamDocumentEditor editor(*document, values, progress);
    editor.UpdateServer();
    editor.UpdateMail();
    editor.UpdateAuth();
    editor.UpdateGsm();
    ReplaceFile(path, SerializeDocument(*document));
    return true;
}

}  // namespace

std::chrono::milliseconds ParamFileLockWait() {
    return kLockWaitFetchLimits * SchemaFetchTimeLimit();
}

void PrintUsage() {
    static const char* const kLines[] = {
        "%s -install            to install the service\n",
        "%s -remove             to remove the service\n",
        "%s -debug              to run as a console app for debugging\n",
        "%s -console            to run detached from the terminal\n",
        "%s -xmlgen [params]    to generate parameter file.\n",
        "    params:\n",
        nullptr,  // the xpath: line, with its default
        "        port:value      listen on port port:3214\n",
        "        time:value      timeout in ms time:3400\n",
        "        log:value       loglevel log:0\n",
        "        smhost:value    smtp host smhost:192.0.2.25\n",
        "        smport:value    smtp port smport:25\n",
        "        smmxl:value     mail exchange lookup true or false\n",
        "        sausr:value     smtp user name sausr:Tm362sk\n",
        "        sapsw:value     smtp password sapsw:vkrmo517t\n",
        "        satype:value    smtp authentication type satype:[value]\n",
        "            values:\n",
        "                LOGIN    login authenticated smtp\n",
        "                PLAIN    simple text based authentication\n",
        "        gsm:value       gsm modem name gsm:myphone\n",
        "        pin:value       pin code value pin:9051\n",
        "        gsmtm:value     SMS send timeout in seconds gsmtm:90\n",
        "\n",
        "    To delete parameter:\n",
        "        param_name:--   %s -xmlgen sapsw:--\n",
    };
    for (const char* line : kLines) {
        if (line == nullptr) {
            // The folder is not a format: printed as it is.
            fputs(("        xpath:value     xsd path xpath:http://www.example.com/vkgateway/ (default: " +
                   GlobalServerSettings().baseDirectory + ")\n")
                      .c_str(),
                  stdout);
            continue;
        }
        printf(line, kServiceName);
    }
    fflush(stdout);
}

int GenerateParamFile(int argc, char** argv) {
    ParamValues values;
    std::unique_ptr<XercesSession> xerces;
    try {
        xerces = std::make_unique<XercesSession>();
    } catch (...) {
        const std::string reason = GtwErrorText(ErrXmlInit);
        LogWrite(kLogError, reason + "\n");
        PrintLine(reason);
        return kXmlGenFailed;
    }
    if (const int badIndex = ReadPairs(argc, argv, values)) {
        char line[64];
        snprintf(line, sizeof line, "Bad parameter in param list pos=%i value=", badIndex);
        PrintText(std::string(line) + argv[badIndex] + "\n");
        PrintUsage();
        return kXmlGenBadParameter;
    }
    try {
        const std::string path = GlobalServerSettings().baseDirectory + kParamFileName;
        std::string progress;
        try {
            const ParamFileLock turn(path);
            RemoveStaleTemporaryFiles(GlobalServerSettings().baseDirectory);
            if (!UpdateParamFile(values, path, progress)) {
                return kXmlGenFailed;
            }
            LogWrite(kLogInfo, progress);
            return kXmlGenWritten;
        } catch (const OutOfMemoryException& e) {
            PrintLine(NolixExcept(ErrNoMemory, VEK_LOCATION, StrVector(XmlToUtf8(e.getMessage()))).what());
        } catch (const XMLException& e) {
            PrintLine(NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(XmlToUtf8(e.getMessage()))).what());
        } catch (const DOMException& e) {
            PrintLine(NolixExcept(ErrDomParse, VEK_LOCATION, StrVector(DomExceptionText(e))).what());
        } catch (const NolixExcept& e) {
            PrintLine(e.what());
        } catch (...) {
            PrintLine(NolixExcept(ErrUnknown, VEK_LOCATION).what());
        }
    } catch (...) {
        LogWrite(kLogError, "Unhandled exception\n");
        PrintLine("Unhandled exception");
    }
    return kXmlGenFailed;
}
