/*
 * Reads the parameter file into the gateway's global settings, and converts a SIM PIN to and from
 * its stored form. ReadParamFile parses the file through XmlDomParser. Only when the error handler
 * counted no report does ReadDocument check the root and run ReadServer, ReadGsm and ReadMail over
 * it, in that order. The readers share ServerSettings and each fills only its own fields;
 * ReadDecimal and ReadPort turn attribute text into numbers. ParamFileProblems runs the same parse
 * and root check without touching any settings, and the three PIN functions share the offset,
 * length and filler constants.
 */
#include "gateway/ParamFile.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <random>
#include <stdexcept>

#include "gateway/GsmModule.h"
#include "gateway/GtwXmlParser.h"
#include "gateway/Log.h"
#include "gateway/ServiceSettings.h"
#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"
#include "protocol/RequestBounds.h"
#include "utils/VekExceptBase.h"

using namespace xercesc;

namespace {

// Inclusive bounds in milliseconds for the server timeout; outside them ReadServer falls back to
// the default.
constexpr uint32_t kMinSessionTimeoutMs = 500;
constexpr uint32_t kMaxSessionTimeoutMs = 30000;
// The standard SMTP port, used when a stored mail port fails ReadPort.
constexpr uint16_t kDefaultSmtpPort = 25;

// Added to the PIN before it is written in hexadecimal, and subtracted again when it is read back.
constexpr int kPinOffset = 5000;
constexpr std::size_t kStoredPinLength = 28;
constexpr std::size_t kPinFillerLength = 9;  // the value starts at the tenth character
// The filler is drawn from the hexadecimal digits, so a stored PIN is hexadecimal throughout,
// which IsStoredPin checks.
constexpr const char kPinAlphabet[] = "0123456789ABCDEF";

// A decimal as the file has always been read: optional leading blanks, an optional sign, then digits
// up to the first other character; no digits gives 0. Saturates at the 32-bit range.
int32_t ReadDecimal(const std::string& text) {
    // Example: "  -12ab" skips the blanks, takes the sign and stops at 'a', giving -12.
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        // Capping at INT32_MAX + 1 keeps the 64-bit value from overflowing on long digit runs, and
        // still lets "-2147483648" come out exact; "99999999999" clamps to INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t{INT32_MAX} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A TCP port: digits only (blanks around them allowed), 1 to 65535. Anything else is refused, so that a
// mistyped port never becomes another, unrelated one.
bool ReadPort(const std::string& text, uint16_t& port) {
    // Only the ends are trimmed: "8080 " reads 8080, while "80 80", "8o80", "0" and "70000" are
    // refused, the last as soon as the running value passes 65535.
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    uint32_t value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
        // Checking inside the loop also keeps a long run of digits from overflowing value.
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool EqualsIgnoreCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    // A match needs both texts to end together: "TRUE" equals "true", but "truex" and "tru" do
    // not.
    return i == a.size() && !b[i];
}

// The first element of that name below parent, in document order; null when there is none.
const DOMElement* FirstElement(const DOMElement& parent, const char* name) {
    XmlChHolder tag(name);
    const DOMNodeList* found = parent.getElementsByTagName(tag.Get());
    // getElementsByTagName looks at any depth, so the first match in document order may be nested
    // below a child.
    return found && found->getLength() > 0 ? static_cast<const DOMElement*>(found->item(0)) : nullptr;
}

// Calls visit(name, value) for each attribute of the element, in the parser's order.
void ForEachAttribute(const DOMElement& element,
                      const std::function<void(const std::string&, const std::string&)>& visit) {
    const DOMNamedNodeMap* attributes = element.getAttributes();
    // An element without an attribute map is handled as having no attributes.
    const XMLSize_t count = attributes ? attributes->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i) {
        const DOMNode* attribute = attributes->item(i);
        visit(XmlToUtf8(attribute->getNodeName()), XmlToUtf8(attribute->getNodeValue()));
    }
}

void ReadServer(const DOMElement& root, ServerSettings& server) {
    // The listen port is reset before the element is looked at, so a file without a port
    // attribute, or without a server element, gets the default.
    server.listenPort = kDefaultListenPort;
    const DOMElement* element = FirstElement(root, "server");
    if (!element)
        return;  // the schema requires one; without it every server setting keeps its default
    bool timeoutGiven = false;
    uint32_t timeout = 0;
    ForEachAttribute(*element, [&](const std::string& name, const std::string& value) {
        if (name == "port") {
            if (!ReadPort(value, server.listenPort)) {
                server.listenPort = kDefaultListenPort;
                LogWrite(kLogWarning, "Bad port param! Using default.\n");
            }
        } else if (name == "timeout") {
            timeoutGiven = true;
            // Read here and checked after the loop; a missing timeout attribute leaves
            // sessionTimeoutMs as it was.
            timeout = static_cast<uint32_t>(ReadDecimal(value));
        } else if (name == "server") {
            server.serverText = value;
        } else if (name == "xsdpath") {
            server.xsdPath = value;
        } else if (name == "loglevel") {
            server.logLevel = ReadDecimal(value);
        }
    });
    if (!timeoutGiven)
        return;
    // Compared unsigned: a negative value counts as too large.
    if (timeout < kMinSessionTimeoutMs || timeout > kMaxSessionTimeoutMs) {
        LogWrite(kLogWarning, "Bad timeout param! Using default.\n");
        // Example: "-1" reads as 4294967295 and "100" is below 500, so both give the default.
        server.sessionTimeoutMs = kDefaultSessionTimeoutMs;
    } else {
        server.sessionTimeoutMs = static_cast<int32_t>(timeout);
    }
}

// A stored SMS send time-out above the largest one is cut to it, so that one SMS request stays within
// the time a client waits for its answer.
int32_t SmsSendTimeout(int32_t seconds) {
    // Only values above the bound change; any other time-out is returned as read.
    if (seconds <= request_bounds::kMaxSmsSendTimeoutSeconds)
        return seconds;
    LogWrite(kLogWarning, "SMS send timeout over " +
                              std::to_string(request_bounds::kMaxSmsSendTimeoutSeconds) + " seconds! Using " +
                              std::to_string(request_bounds::kMaxSmsSendTimeoutSeconds) + ".\n");
    return request_bounds::kMaxSmsSendTimeoutSeconds;
}

// The gsm element: its settings, then the GSM module. Nothing here ends the start.
void ReadGsm(const DOMElement& root, ServerSettings& server) {
    const DOMElement* element = FirstElement(root, "gsm");
    if (!element) {
        LogWrite(kLogInfo, "Gsm parameters not found.\n");
        return;
    }
    try {
        ForEachAttribute(*element, [&](const std::string& name, const std::string& value) {
            if (name == "sms-send-timeout") {
                server.smsSendTimeoutSeconds = SmsSendTimeout(ReadDecimal(value));
            } else if (name == "name") {
                server.gsmName = value;
            } else if (name == "pin") {
                // IsStoredPin checks the length first, so UnscramblePin cannot throw its too-short
                // error here.
                if (IsStoredPin(value)) {
                    server.pin = UnscramblePin(value);
                } else {
                    server.pin.clear();
                    LogWrite(kLogWarning, "Bad pin param! No PIN code is sent to the phone.\n");
                }
            }
        });
        // The module is initialised after the loop, so it gets the time-out and the PIN whatever
        // order the attributes came in.
        GlobalGsmModule().Init(server.baseDirectory + kGammuConfigName, server.smsSendTimeoutSeconds,
                               server.pin);
    } catch (const VekExceptBase& e) {
        LogWrite(kLogWarning, std::string("Error on init service:\n   ") + e.what() + "\n");
    } catch (const std::exception& e) {
        LogWrite(kLogWarning, std::string(e.what()) + "\n");
    } catch (...) {
        LogWrite(kLogWarning, "Error (generic) on init gsm service\n");
    }
}

void ReadMail(const DOMElement& root, SmtpSettings& smtp) {
    const DOMElement* element = FirstElement(root, "mail");
    if (!element) {
        LogWrite(kLogInfo, "E-mail parameters not found.\n");
        return;
    }
    ForEachAttribute(*element, [&](const std::string& name, const std::string& value) {
        if (name == "host") {
            smtp.server = value;
        } else if (name == "port") {
            if (!ReadPort(value, smtp.port)) {
                smtp.port = kDefaultSmtpPort;
                LogWrite(kLogWarning, "Bad smtp port param! Using default.\n");
            }
        } else if (name == "mx_lookup") {
            // Any other text, an empty value included, turns MX lookup off.
            smtp.mxLookup = EqualsIgnoreCase(value, "true") || EqualsIgnoreCase(value, "1");
        }
    });
    // Set once the element exists, whether or not it has a host attribute.
    smtp.mailSupport = true;
    const DOMElement* auth = FirstElement(*element, "auth");
    if (!auth)
        return;
    ForEachAttribute(*auth, [&](const std::string& name, const std::string& value) {
        if (name == "user") {
            smtp.user = value;
        } else if (name == "psw") {
            smtp.password = value;
        } else if (name == "type") {
            smtp.authType = value;
        }
    });
    // Authentication is on whenever an auth element exists, even one with no user or password.
    smtp.authentication = true;
}

// The root element of a parameter file; throws when it is missing or is not vkgateway.
const DOMElement& ParamRoot(const DOMDocument* document) {
    const DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        throw VekExceptBase(std::string("Bad param file - root node not found!\n"), VEK_LOCATION);
    if (gtw_xml::TagName(*root) != "vkgateway") {
        throw VekExceptBase(std::string("Bad param file - invalid root node found!\n"), VEK_LOCATION);
    }
    return *root;
}

void ReadDocument(const DOMDocument* document) {
    // The readers run over the same root in this order; failures inside ReadGsm are logged there
    // and not rethrown.
    const DOMElement* root = &ParamRoot(document);
    ServerSettings& server = GlobalServerSettings();
    ReadServer(*root, server);
    ReadGsm(*root, server);
    ReadMail(*root, GlobalSmtpSettings());
}

void LogReadFailure(int32_t code, const std::string& details) {
    LogWrite(kLogError,
             std::string(GtwErrorText(code)) + " File: " + kParamFileName + "\nDetails:\n " + details + "\n");
}

}  // namespace

void ReadParamFile() {
    XmlErrorHandler errors;
    try {
        XmlDomParser parser(errors, XmlSourcePolicy::ParamFile);
        const DOMDocument* document = parser.ParseFile(GlobalServerSettings().baseDirectory + kParamFileName);
        // Settings are read only when the parser reported nothing, warnings included; otherwise
        // the check after the try logs the reports and throws.
        if (errors.ErrorCount() == 0)
            ReadDocument(document);
    } catch (const XMLException& e) {
        LogReadFailure(ErrXmlParse, XmlToUtf8(e.getMessage()));
        // Each failure is logged with its own code and then rethrown unchanged, so the caller ends
        // the start.
        throw;
    } catch (const DOMException& e) {
        LogReadFailure(ErrDomParse, DomExceptionText(e));
        throw;
    } catch (...) {
        // This also catches what the readers throw, such as ParamRoot's VekExceptBase for a
        // missing or wrong root.
        LogReadFailure(ErrUnhandled, "");
        throw;
    }
    if (errors.ErrorCount() > 0) {
        LogWrite(kLogError, std::string(GtwErrorText(ErrXmlParse)) + "\n" + errors.Text() + "\n");
        // A bare std::exception carries no text; the reasons are already in the log line above it.
        throw std::exception();
    }
}

std::string ParamFileProblems(const std::string& path) {
    XmlErrorHandler errors;
    try {
        XmlDomParser parser(errors, XmlSourcePolicy::ParamFile);
        const DOMDocument* document = parser.ParseFile(path);
        // Parser reports come back as their text, and the root is checked only after a clean
        // parse; exceptions other than the three caught pass to the caller.
        if (errors.ErrorCount() > 0)
            return errors.Text();
        ParamRoot(document);
        return std::string();
    } catch (const XMLException& e) {
        return XmlToUtf8(e.getMessage()) + "\n";
    } catch (const DOMException& e) {
        return DomExceptionText(e) + "\n";
    } catch (const VekExceptBase& e) {
        return std::string(e.what()) + "\n";
    }
}

std::string ScramblePin(const std::string& pin) {
    char value[16];
    // The PIN is parsed with ReadDecimal and offset before it is formatted: "0042" becomes 5042,
    // written as "13B2".
    std::snprintf(value, sizeof value, "%X", static_cast<uint32_t>(int64_t{ReadDecimal(pin)} + kPinOffset));
    // Seeded from the clock, so the filler depends on the second in which the PIN is stored.
    std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
    auto filler = [&random] { return kPinAlphabet[random() % 16]; };
    std::string stored;
    for (std::size_t i = 0; i < kPinFillerLength; ++i)
        stored += filler();
    stored += value;
    // The filler after the value pads the text to 28 characters; a four-digit hex value leaves 15
    // of them.
    while (stored.size() < kStoredPinLength)
        stored += filler();
    return stored;
}

std::string UnscramblePin(const std::string& stored) {
    if (stored.size() < kPinFillerLength)
        throw std::out_of_range("The stored PIN is too short.");
    // Four characters after the filler are read: "13B2" gives 5042, and 5042 - 5000 printed with
    // "%04i" gives "0042".
    const std::string digits = stored.substr(kPinFillerLength, 4);
    const long value = std::strtol(digits.c_str(), nullptr, 16);
    char pin[16];
    std::snprintf(pin, sizeof pin, "%04i", static_cast<int>(value - kPinOffset));
    return pin;
}

bool IsStoredPin(const std::string& stored) {
    if (stored.size() != kStoredPinLength)
        return false;
    for (char c : stored) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    // A stored value below the offset unscrambles to a negative number, whose text starts with
    // '-', and is refused.
    return UnscramblePin(stored).front() != '-';
}
