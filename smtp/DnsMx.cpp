/*
 * Builds a DNS query for a name's MX records and decodes the reply. BuildMxQuery checks the name,
 * then writes the header, the name as length-prefixed labels and the MX/IN question. ParseMxReply
 * checks the reply's identifier, response bit and code, skips the questions, and runs each record
 * of the three sections through ReadRecord, which collects MX exchangers. NamesByPreference then
 * orders them. Every read goes through Reader, which checks each offset against the reply's size.
 */
#include "smtp/DnsMx.h"

#include <algorithm>
#include <utility>

namespace dns_mx {

namespace {

bool IsLabelChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Reads big-endian numbers strictly inside the reply.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool U16(size_t& at, uint16_t& value) const {
        if (at + 2 > bytes_.size())
            return false;
        value = static_cast<uint16_t>(Byte(at) << 8 | Byte(at + 1));
        at += 2;
        return true;
    }
    bool Skip(size_t& at, size_t count) const {
        // Written as count > size - at so that a huge count cannot wrap the sum. This relies on at
        // never exceeding the size, which every successful U16, Skip and Name keeps.
        if (count > bytes_.size() - at)
            return false;
        at += count;
        return true;
    }
    unsigned Byte(size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    size_t Size() const { return bytes_.size(); }

    // Decodes the name at `at` (RFC 1035 4.1.4) into name and moves `at` past its bytes in place.
    bool Name(size_t& at, std::string& name) const {
        name.clear();
        size_t pos = at;
        // Zero can mean "not yet set" because a name always ends at offset 1 or later.
        size_t end = 0;  // where the name ends in place: after its first pointer or its final 0
        int jumps = 0;
        for (;;) {
            if (pos >= bytes_.size())
                return false;
            unsigned length = Byte(pos);
            // The top two bits set mark a pointer; the other 14 bits plus the next byte give the
            // offset. C0 0C points to offset 12, just past the header. A pointer to itself fails
            // on its 17th jump.
            if ((length & 0xC0) == 0xC0) {
                if (pos + 2 > bytes_.size() || ++jumps > kMaxPointerJumps)
                    return false;
                // Only the first pointer fixes where the name ends in place; later jumps do not
                // move at.
                if (end == 0)
                    end = pos + 2;
                pos = (length & 0x3F) << 8 | Byte(pos + 1);
                continue;
            }
            if ((length & 0xC0) != 0)
                return false;  // 0x40 and 0x80: label types that are not in use
            if (length == 0) {
                if (end == 0)
                    end = pos + 1;
                break;
            }
            if (pos + 1 + length > bytes_.size())
                return false;
            if (!name.empty())
                name += '.';
            for (size_t i = pos + 1; i <= pos + length; ++i) {
                if (!IsLabelChar(static_cast<unsigned char>(Byte(i))))
                    return false;
                name += static_cast<char>(Byte(i));
            }
            // The name is built with its dots, so this compares the dotted length against 253
            // after each label.
            if (name.size() > kMaxNameBytes)
                return false;
            pos += 1 + length;
        }
        at = end;
        return true;
    }

  private:
    std::string_view bytes_;
};

struct Exchanger {
    uint16_t preference;
    std::string name;
};

// One resource record; an MX record's exchanger is appended to exchangers.
bool ReadRecord(const Reader& r, size_t& at, std::vector<Exchanger>& exchangers) {
    std::string owner;
    // The TTL is read as two halves because Reader offers only U16; its value is not used.
    uint16_t type = 0, klass = 0, ttlHigh = 0, ttlLow = 0, length = 0;
    if (!r.Name(at, owner) || !r.U16(at, type) || !r.U16(at, klass) || !r.U16(at, ttlHigh) ||
        !r.U16(at, ttlLow) || !r.U16(at, length)) {
        return false;
    }
    size_t dataStart = at;
    // The whole record data is skipped first, so at lands past the record whatever its type.
    // Records of other types are simply passed over.
    if (!r.Skip(at, length))
        return false;
    if (type != kTypeMx)
        return true;
    size_t inData = dataStart;
    uint16_t preference = 0;
    std::string exchanger;
    // The exchanger's bytes in place must end within the record data. With a record length of 2
    // (preference only), the name is read past it, inData exceeds at, and the reply is refused.
    if (!r.U16(inData, preference) || !r.Name(inData, exchanger) || inData > at)
        return false;
    // The root name, a single 0 byte, decodes to an empty string and is not kept.
    if (!exchanger.empty())
        exchangers.push_back(Exchanger{preference, std::move(exchanger)});
    return true;
}

// RFC 5321 5.1: the lowest preference is tried first. The sort is stable, so exchangers of equal
// preference keep the order the reply gives them.
std::vector<std::string> NamesByPreference(std::vector<Exchanger> exchangers) {
    // For instance, preferences 20 "a", 10 "b", 10 "c" give b, c, a.
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const Exchanger& a, const Exchanger& b) { return a.preference < b.preference; });
    std::vector<std::string> names;
    names.reserve(exchangers.size());
    for (Exchanger& e : exchangers)
        names.push_back(std::move(e.name));
    return names;
}

}  // namespace

bool IsValidQueryName(std::string_view name) {
    // The final dot is dropped before the length check, so 253 characters plus a dot still pass.
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    size_t labelBytes = 0;
    for (char c : name) {
        if (c == '.') {
            // A leading dot or two dots in a row give an empty label and are refused.
            if (labelBytes == 0)
                return false;
            labelBytes = 0;
            continue;
        }
        if (!IsLabelChar(static_cast<unsigned char>(c)) || ++labelBytes > kMaxLabelBytes)
            return false;
    }
    // Refuses a name left ending in a dot after the strip, such as "a..".
    return labelBytes > 0;
}

bool BuildMxQuery(std::string_view name, uint16_t id, std::string& query) {
    if (!IsValidQueryName(name))
        return false;
    if (name.back() == '.')
        name.remove_suffix(1);
    std::string q;
    q += static_cast<char>(id >> 8);
    q += static_cast<char>(id & 0xFF);
    q += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);  // recursion desired, one question
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        // A valid name has no empty labels, and each label is at most 63 bytes, so its length byte
        // never has the top two bits set.
        std::string_view label = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
        q += static_cast<char>(label.size());
        q.append(label);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // The zero-length root label ends the name.
    q += '\0';
    q += std::string("\x00\x0F\x00\x01", 4);  // type MX, class IN
    query = std::move(q);
    return true;
}

ReplyStatus ParseMxReply(std::string_view reply, uint16_t id, std::vector<std::string>& names, int& rcode) {
    names.clear();
    rcode = 0;
    Reader r(reply);
    if (reply.size() < kHeaderBytes)
        return ReplyStatus::Malformed;
    uint16_t replyId = static_cast<uint16_t>(r.Byte(0) << 8 | r.Byte(1));
    bool isResponse = (r.Byte(2) & 0x80) != 0;
    // This is checked before the response code, so a stray reply's error is never reported as
    // ours.
    if (replyId != id || !isResponse)
        return ReplyStatus::NotOurs;
    rcode = static_cast<int>(r.Byte(3) & 0x0F);
    if (rcode != 0)
        return ReplyStatus::ServerError;
    size_t at = 4;
    uint16_t questions = 0, answers = 0, authorities = 0, additionals = 0;
    // The header is at least 12 bytes, so these four reads cannot fail.
    r.U16(at, questions);
    r.U16(at, answers);
    r.U16(at, authorities);
    r.U16(at, additionals);
    std::string skipped;
    // Each question is a name followed by type and class, 4 bytes together.
    for (unsigned i = 0; i < questions; ++i) {
        if (!r.Name(at, skipped) || !r.Skip(at, 4))
            return ReplyStatus::Malformed;
    }
    // Three 16-bit counts cannot overflow an unsigned. Each record needs at least 11 bytes, so an
    // inflated count fails as soon as the bytes run out.
    unsigned records = unsigned{answers} + authorities + additionals;
    std::vector<Exchanger> exchangers;
    // One bad record refuses the whole reply. names stays empty because it was cleared at the
    // start and is only filled after the loop.
    for (unsigned i = 0; i < records; ++i) {
        if (!ReadRecord(r, at, exchangers))
            return ReplyStatus::Malformed;
    }
    names = NamesByPreference(std::move(exchangers));
    return ReplyStatus::Ok;
}

}  // namespace dns_mx
